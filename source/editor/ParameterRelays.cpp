/*
 * Creates one framework relay per layout entry under its instance-suffixed parameter ID, adds the
 * relays to the web browser options, and later binds each relay to its parameter through an
 * attachment. Attachments hold references to the relays, so a RelayGroup has to outlive any
 * AttachmentGroup built from it.
 */
#include "editor/ParameterRelays.h"

#include "InstanceSuffix.h"

namespace kestrum
{

void RelayGroup::add(const RelayDescriptor& relay, int instance)
{
    Entry entry;
    entry.name = withInstanceSuffix(relay.name, instance);
    entry.kind = relay.kind;
    // Exactly one of the three relay pointers is set, chosen by the descriptor's kind.
    switch (relay.kind)
    {
    case ControlKind::slider:
        entry.slider = std::make_unique<juce::WebSliderRelay>(entry.name);
        break;
    case ControlKind::choice:
        entry.choice = std::make_unique<juce::WebComboBoxRelay>(entry.name);
        break;
    case ControlKind::toggle:
        entry.toggle = std::make_unique<juce::WebToggleButtonRelay>(entry.name);
        break;
    }
    relays.push_back(std::move(entry));
}

// Options are taken by value and returned with every relay's settings added.
juce::WebBrowserComponent::Options RelayGroup::addTo(juce::WebBrowserComponent::Options options) const
{
    for (const auto& entry : relays)
    {
        if (entry.slider)
            options = options.withOptionsFrom(*entry.slider);
        else if (entry.choice)
            options = options.withOptionsFrom(*entry.choice);
        else if (entry.toggle)
            options = options.withOptionsFrom(*entry.toggle);
    }
    return options;
}

AttachmentGroup::AttachmentGroup(const RelayGroup& relays, juce::AudioProcessorValueTreeState& state)
{
    for (const auto& entry : relays.entries())
    {
        auto* parameter = state.getParameter(entry.name);
        jassert(parameter != nullptr); // every relay name is a parameter ID
        // A missing parameter asserts in debug and is skipped in release, so size() can be smaller
        // than the relay count.
        if (parameter == nullptr)
            continue;

        Attachment attachment;
        if (entry.slider)
            attachment.slider =
                std::make_unique<juce::WebSliderParameterAttachment>(*parameter, *entry.slider, nullptr);
        else if (entry.choice)
            attachment.choice =
                std::make_unique<juce::WebComboBoxParameterAttachment>(*parameter, *entry.choice, nullptr);
        else if (entry.toggle)
            attachment.toggle = std::make_unique<juce::WebToggleButtonParameterAttachment>(
                *parameter, *entry.toggle, nullptr);
        attachments.push_back(std::move(attachment));
    }
}

AttachmentGroup::~AttachmentGroup()
{
    // Destroys the attachments last-created first.
    while (!attachments.empty())
        attachments.pop_back();
}

} // namespace kestrum
