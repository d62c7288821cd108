#!/usr/bin/env python3
"""Golden values for EnvelopeProcessorTest.cpp, worked out from the envelope rules with
float32 emulated where the engine keeps float state. Run: python3 envelope_golden.py"""
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def follower_rows():
    # gain 0.25 (0 dB), rise 0.5 (tau 10 ms), fall 0.5 (tau 100 ms); full-scale input for
    # `rise` blocks, then silence for `fall` blocks.
    print("follower: blockSize riseBlocks fallBlocks -> output")
    sr = 44100.0
    for n, rise, fall in [(441, 1, 0), (64, 7, 0), (64, 3, 0), (64, 200, 70), (441, 200, 10), (1000, 200, 1)]:
        level = 0.0
        dt = n / sr
        for _ in range(rise):
            level = 1.0 + (level - 1.0) * math.exp(-dt / 0.01)
        for _ in range(fall):
            level = 0.0 + (level - 0.0) * math.exp(-dt / 0.1)
        print(f"  {{{n}, {rise}, {fall}, {level:.7f}f}},")


def learn_ramp():
    sr, n = 44100.0, 512
    inc = f32(n / sr)
    phase, values = 0.0, []
    while True:
        phase = f32(phase + inc)
        done = phase >= 1.0
        if done:
            phase = 0.0
        values.append(max(0, min(127, int(f32(phase * f32(127.0))))))
        if done:
            break
    # margin from an integer boundary, to show the golden values are not fragile
    margin = min(abs(k * inc * 127 - round(k * inc * 127)) for k in range(1, len(values)))
    print(f"learn: {len(values)} messages, first {values[:5]}, last {values[-3:]}, margin {margin:.4f}")
    print("  " + ", ".join(str(v) for v in values))


def swing_changes(swing, blocks):
    inc = f32(1.0 / 64.0)
    w = f32(f32(0.33) * f32(swing))
    dur = lambda k: f32(1.0 + w) if k % 2 == 0 else f32(1.0 - w)
    phase, step, changes = 0.0, 0, []
    for b in range(1, blocks + 1):
        phase = f32(phase + inc)
        while phase >= dur(step):
            phase = f32(phase - dur(step))
            step = (step + 1) % 16
            changes.append(b)
    return changes


class JuceLcg:
    def __init__(self, seed):
        self.seed = seed

    def next_int(self):
        self.seed = (self.seed * 0x5DEECE66D + 11) & 0xFFFFFFFFFFFF
        return (self.seed >> 16) & 0xFFFFFFFF

    def next_float(self):
        r = f32(f32(float(self.next_int())) / 4294967296.0)
        return min(r, f32(1.0 - 2.0 ** -23))

    def bipolar(self):
        return f32(f32(2.0 * self.next_float()) - 1.0)


def random_draws():
    # one-step sequence with the Random shape, value 0.5, slew 0, 0.3 steps per block
    rng = JuceLcg(12345)
    inc = f32(0.3)
    phase, held, slewed, out = 0.0, 0.0, 0.5, []
    for _ in range(10):
        phase = f32(phase + inc)
        while phase >= 1.0:
            phase = f32(phase - 1.0)
        if phase < f32(2.0 * inc):
            held = rng.bipolar()
        r = f32(0.5 + f32(f32(0.2) * held))
        r = min(max(r, 0.0), 1.0)
        slewed = f32(slewed + f32(f32(r - slewed) * f32(1.0 - f32(f32(0.97) * 0.0))))
        out.append(slewed)
    print("random draws, seed 12345:")
    print("  " + ", ".join(f"{v:.7f}f" for v in out))


def follower_gain_rows():
    # rise 0 (tau 0.1 ms) and a 10 ms block: the level lands on the target T
    print("follower gain: gain peakL peakR -> T")
    for gain, left, right in [(0.25, 0.5, 0.1), (0.0, 0.1, 0.5), (0.125, 0.5, 0.5), (0.5, 0.5, 0.0), (0.0, 4.0, 0.0), (1.0, 0.0, 0.0)]:
        level = min(max(max(left, right), 0.0), 1.0)
        t = min(level * 10 ** ((48 * gain - 12) / 20), 1.0)
        settled = t + (0.0 - t) * math.exp(-0.01 / 0.0001)
        print(f"  {{{gain}f, {left}f, {right}f, {settled:.7f}f}},")


def step_sequence(inc, length, swing, blocks):
    inc = f32(inc)
    w = f32(f32(0.33) * f32(swing))
    dur = lambda k: f32(1.0 + w) if k % 2 == 0 else f32(1.0 - w)
    phase, step, seq = 0.0, 0, []
    for _ in range(blocks):
        phase = f32(phase + inc)
        while phase >= dur(step):
            phase = f32(phase - dur(step))
            step = (step + 1) % length
        seq.append(step)
    return seq


def random_draws_merged():
    # steps 0 and 1 merged (Random on step 0), length 2, value 0.5, 0.3 steps per block
    rng = JuceLcg(12345)
    inc = f32(0.3)
    phase, step, held, out = 0.0, 0, 0.0, []
    for _ in range(10):
        phase = f32(phase + inc)
        while phase >= 1.0:
            phase = f32(phase - 1.0)
            step = (step + 1) % 2
        if step == 0 and phase < f32(2.0 * inc):
            held = rng.bipolar()
        r = min(max(f32(0.5 + f32(f32(0.2) * held)), 0.0), 1.0)
        out.append(r)
    print("random draws merged, seed 12345:")
    print("  " + ", ".join(f"{v:.7f}f" for v in out))


if __name__ == "__main__":
    follower_rows()
    learn_ramp()
    for s in (0.0, 0.5, 1.0):
        print(f"swing {s}: step changes at blocks {swing_changes(s, 400)}")
    random_draws()
    follower_gain_rows()
    for inc, length, swing in [(2.5, 16, 0.0), (1.5, 5, 0.0), (2.5, 16, 1.0), (3.7, 7, 0.5)]:
        print(f"steps inc {inc} length {length} swing {swing}: {step_sequence(inc, length, swing, 8)}")
    random_draws_merged()
