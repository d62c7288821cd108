/*
 * Declares the relay group, which owns one framework relay per layout descriptor in table order,
 * and the attachment group, which binds those relays to value-tree parameters without an undo
 * manager. The attachment group can be default-constructed and moved, so it can exist empty and be
 * assigned once its relays are registered.
 */
#pragma once

#include "editor/RelayLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

namespace kestrum
{

// The framework relays of one group, in table order. Each relay's name is its parameter ID.
class RelayGroup
{
public:
    // Accepts a descriptor array of any size; the instance index is applied as a suffix to every
    // name.
    template <size_t N> RelayGroup(const std::array<RelayDescriptor, N>& layout, int instance = 0)
    {
        for (const auto& relay : layout)
            add(relay, instance);
    }

    juce::WebBrowserComponent::Options addTo(juce::WebBrowserComponent::Options options) const;

    // kind tells which of the three pointers is set; the other two stay null.
    struct Entry
    {
        juce::String name;
        ControlKind kind;
        std::unique_ptr<juce::WebSliderRelay> slider;
        std::unique_ptr<juce::WebComboBoxRelay> choice;
        std::unique_ptr<juce::WebToggleButtonRelay> toggle;
    };
    const std::vector<Entry>& entries() const noexcept { return relays; }

private:
    void add(const RelayDescriptor& relay, int instance);

    std::vector<Entry> relays;
};

// The attachments binding one relay group to its parameters, without undo.
class AttachmentGroup
{
public:
    // An empty group, so a member can exist before its relays are bound.
    AttachmentGroup() = default;
    AttachmentGroup(const RelayGroup& relays, juce::AudioProcessorValueTreeState& state);
    ~AttachmentGroup();

    // The user-declared destructor suppresses the implicit move operations, so they are defaulted
    // here explicitly.
    AttachmentGroup(AttachmentGroup&&) = default;
    AttachmentGroup& operator=(AttachmentGroup&&) = default;

    size_t size() const noexcept { return attachments.size(); }

private:
    struct Attachment
    {
        std::unique_ptr<juce::WebSliderParameterAttachment> slider;
        std::unique_ptr<juce::WebComboBoxParameterAttachment> choice;
        std::unique_ptr<juce::WebToggleButtonParameterAttachment> toggle;
    };
    std::vector<Attachment> attachments;
};

} // namespace kestrum
