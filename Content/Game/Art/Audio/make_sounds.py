#!/usr/bin/env python3
"""Synthesises the game's sounds into 16-bit mono PCM WAV files next to this script (run from
anywhere; the files are kept in the repository, so this runs only when a sound is meant to change).

Short effects are made at 22050 samples a second, the two music tracks and the street's ambient
loop at 11025. Each file's name without ".wav" is its clip's name: the master data's effect table
(MasterData/Common/audioSettings.json) names clips that way, and the boot scene hands every file to
the sound effects component. The output is the same on every run (the noise comes from a seeded
generator)."""
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FX_RATE = 22050
MUSIC_RATE = 11025
TAU = 2 * math.pi


def write_wav(name, rate, samples, peak=0.8):
    """Scales the samples so their loudest is `peak` of full scale and writes NAME.wav."""
    top = max(1e-9, max(abs(s) for s in samples))
    scale = peak / top
    data = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s * scale)) * 32767))) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    with open(os.path.join(HERE, name + ".wav"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


# ---- building blocks -------------------------------------------------------------------------

def silence(seconds, rate=FX_RATE):
    return [0.0] * int(seconds * rate)


def mix_into(out, part, at_seconds=0.0, gain=1.0, rate=FX_RATE):
    """Adds `part` into `out` from `at_seconds`, growing `out` as needed."""
    start = int(at_seconds * rate)
    if len(out) < start + len(part):
        out.extend([0.0] * (start + len(part) - len(out)))
    for i, s in enumerate(part):
        out[start + i] += s * gain
    return out


def envelope(n, attack, release, rate=FX_RATE, curve=1.0):
    """Rises over `attack` seconds and falls to zero over the last `release` seconds (a power
    `curve` shapes the fall: above 1 falls fast, as struck things do)."""
    a = max(1, int(attack * rate))
    r = max(1, int(release * rate))
    env = []
    for i in range(n):
        level = 1.0
        if i < a:
            level = i / a
        left = n - 1 - i
        if left < r:
            level *= (left / r) ** curve
        env.append(level)
    return env


def decay(n, seconds, rate=FX_RATE):
    """Exponential fall to about -60 dB after `seconds`, with a 2 ms rise against clicks."""
    k = math.log(1000.0) / max(1e-6, seconds * rate)
    rise = int(0.002 * rate)
    return [math.exp(-k * i) * min(1.0, i / max(1, rise)) for i in range(n)]


def osc(kind, phase):
    p = phase % 1.0
    if kind == "sine":
        return math.sin(TAU * p)
    if kind == "square":
        return 1.0 if p < 0.5 else -1.0
    if kind == "triangle":
        return 4.0 * p - 1.0 if p < 0.5 else 3.0 - 4.0 * p
    if kind == "saw":
        return 2.0 * p - 1.0
    raise ValueError(kind)


def tone(freq, seconds, kind="sine", rate=FX_RATE, sweep_to=None, vibrato=0.0, vibrato_rate=5.0):
    """A tone of `freq` Hz (gliding to `sweep_to` Hz when given) with optional vibrato (a fraction
    of the frequency)."""
    n = int(seconds * rate)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / rate
        f = freq if sweep_to is None else freq * (sweep_to / freq) ** (i / max(1, n - 1))
        if vibrato:
            f *= 1.0 + vibrato * math.sin(TAU * vibrato_rate * t)
        out.append(osc(kind, phase))
        phase += f / rate
    return out


def shaped(samples, env):
    return [s * e for s, e in zip(samples, env)]


class Noise:
    def __init__(self, seed):
        self.rng = random.Random(seed)

    def white(self, n):
        return [self.rng.uniform(-1.0, 1.0) for _ in range(n)]


def lowpass(samples, cutoff, rate=FX_RATE):
    a = 1.0 - math.exp(-TAU * cutoff / rate)
    out, y = [], 0.0
    for s in samples:
        y += a * (s - y)
        out.append(y)
    return out


def highpass(samples, cutoff, rate=FX_RATE):
    low = lowpass(samples, cutoff, rate)
    return [s - l for s, l in zip(samples, low)]


def bandpass(samples, centre, q, rate=FX_RATE):
    """A two-pole resonator (the RBJ band-pass, 0 dB peak) at `centre` Hz."""
    w = TAU * centre / rate
    alpha = math.sin(w) / (2 * q)
    b0, b2 = alpha, -alpha
    a0, a1, a2 = 1 + alpha, -2 * math.cos(w), 1 - alpha
    out = []
    x1 = x2 = y1 = y2 = 0.0
    for x in samples:
        y = (b0 * x + b2 * x2 - a1 * y1 - a2 * y2) / a0
        x2, x1 = x1, x
        y2, y1 = y1, y
        out.append(y)
    return out


def bell(freq, seconds, rate=FX_RATE, partials=((1.0, 1.0), (2.76, 0.5), (5.4, 0.25), (8.93, 0.12))):
    """A struck metal bar: inharmonic partials, the higher ones dying sooner."""
    n = int(seconds * rate)
    out = [0.0] * n
    for ratio, level in partials:
        d = decay(n, seconds / (0.6 + ratio * 0.4), rate)
        for i in range(n):
            out[i] += level * d[i] * math.sin(TAU * freq * ratio * i / rate)
    return out


# The formants (Hz) of a few vowels, for the city's voices.
VOWELS = {"o": (450, 800, 2830), "a": (730, 1090, 2440), "e": (530, 1840, 2480), "u": (325, 700, 2530), "i": (270, 2290, 3010)}


def voice(vowels, seconds, pitch, pitch_to=None, rate=FX_RATE, breath=0.04, seed=1):
    """A sung vowel, or a glide from the first vowel of `vowels` to its last ("ea": from e to a):
    a pulse train with a little breath noise through the vowel's three formant resonators."""
    n = int(seconds * rate)
    source = []
    phase = 0.0
    noise = Noise(seed).white(n)
    for i in range(n):
        f = pitch if pitch_to is None else pitch * (pitch_to / pitch) ** (i / max(1, n - 1))
        f *= 1.0 + 0.01 * math.sin(TAU * 5.5 * i / rate)
        phase += f / rate
        # A narrow pulse a period: rich in harmonics, as the voice's folds are.
        source.append((1.0 if (phase % 1.0) < 0.08 else 0.0) - 0.08 + breath * noise[i])
    first, last = VOWELS[vowels[0]], VOWELS[vowels[-1]]
    out = [0.0] * n
    # Filter in short blocks so a glide moves the formants.
    block = 256
    for k, (f1, f2) in enumerate(zip(first, last)):
        level = (1.0, 0.6, 0.25)[k]
        for start in range(0, n, block):
            x = start / max(1, n - 1)
            centre = f1 + (f2 - f1) * x
            part = bandpass(source[max(0, start - block):start + block], centre, 6.0, rate)
            part = part[min(block, start):]
            for i, s in enumerate(part[:block]):
                if start + i < n:
                    out[start + i] += level * s
    return shaped(out, envelope(n, 0.04, seconds * 0.4, rate))


# ---- the effects -------------------------------------------------------------------------------

def click():
    n = int(0.05 * FX_RATE)
    body = shaped(tone(1250, 0.05, "sine", sweep_to=900), decay(n, 0.04))
    tick = shaped(highpass(Noise(11).white(n), 2500), decay(n, 0.008))
    return [b + 0.5 * t for b, t in zip(body, tick)]


def tap():
    n = int(0.04 * FX_RATE)
    return shaped(tone(950, 0.04, "triangle", sweep_to=800), decay(n, 0.03))


def close():
    out = []
    for at, f in ((0.0, 820), (0.06, 560)):
        n = int(0.06 * FX_RATE)
        mix_into(out, shaped(tone(f, 0.06, "triangle"), decay(n, 0.05)), at)
    return out


def error():
    out = []
    for at in (0.0, 0.14):
        n = int(0.11 * FX_RATE)
        buzz = lowpass(tone(185, 0.11, "square"), 1800)
        mix_into(out, shaped(buzz, envelope(n, 0.005, 0.03)), at)
    return out


def whoosh(seconds=0.38, low=300, high=2600, seed=21):
    n = int(seconds * FX_RATE)
    noise = Noise(seed).white(n)
    out = []
    block = 128
    for start in range(0, n, block):
        x = start / n
        centre = low * (high / low) ** math.sin(math.pi * x)
        out.extend(bandpass(noise[start:start + block], centre, 1.5)[:block])
    return shaped(out, envelope(n, seconds * 0.45, seconds * 0.5))


def slow_motion():
    n = int(0.7 * FX_RATE)
    fall = shaped(tone(700, 0.7, "sine", sweep_to=140), envelope(n, 0.03, 0.3))
    air = whoosh(0.7, 1800, 250, seed=22)
    return [0.7 * a + 0.5 * b for a, b in zip(fall, air)]


def popup_open():
    n = int(0.16 * FX_RATE)
    return shaped(tone(420, 0.16, "sine", sweep_to=950), envelope(n, 0.01, 0.08))


def purchase():
    """The till: a latch, then its bell."""
    out = []
    n = int(0.03 * FX_RATE)
    mix_into(out, shaped(bandpass(Noise(31).white(n), 1500, 2.0), decay(n, 0.02)), 0.0, 1.5)
    mix_into(out, bell(2093, 0.6), 0.03, 0.8)
    mix_into(out, bell(3136, 0.5), 0.05, 0.4)
    return out


def cash():
    """A few coins falling on each other."""
    rng = random.Random(41)
    out = silence(0.05)
    for k in range(6):
        f = rng.uniform(3000, 5200)
        mix_into(out, bell(f, 0.18, partials=((1.0, 1.0), (1.5, 0.4), (2.3, 0.2))), 0.02 + k * rng.uniform(0.035, 0.06), rng.uniform(0.5, 1.0))
    return out


def arpeggio(notes, step, length, kind="triangle", rate=FX_RATE):
    out = []
    for k, f in enumerate(notes):
        n = int(length * rate)
        mix_into(out, shaped(tone(f, length, kind, rate=rate), decay(n, length * 0.9, rate)), k * step, rate=rate)
    return out


def level_up():
    return arpeggio([523.25, 659.25, 783.99, 1046.5], 0.07, 0.3)


def cheer():
    """A small crowd: voices on 'ah' and 'ey' at different pitches, with a clap of noise."""
    rng = random.Random(51)
    out = []
    for k in range(6):
        pitch = rng.uniform(160, 330)
        seconds = rng.uniform(0.6, 0.9)
        mix_into(out, voice(rng.choice(["a", "ea", "oa"]), seconds, pitch, pitch * rng.uniform(1.05, 1.25), seed=60 + k), rng.uniform(0, 0.12), 0.5)
    n = len(out)
    claps = [0.0] * n
    for k in range(10):
        at = int(rng.uniform(0.05, 0.8) * FX_RATE)
        m = int(0.03 * FX_RATE)
        burst = shaped(bandpass(Noise(70 + k).white(m), 1200, 1.2), decay(m, 0.025))
        for i, s in enumerate(burst):
            if at + i < n:
                claps[at + i] += s
    return [a + 0.6 * b for a, b in zip(out, claps)]


def reward():
    rng = random.Random(81)
    out = silence(0.1)
    for k in range(9):
        mix_into(out, bell(rng.uniform(2200, 4800), 0.25, partials=((1.0, 1.0), (2.0, 0.3))), k * 0.05, rng.uniform(0.4, 1.0))
    return out


def reward_fly():
    n = int(0.3 * FX_RATE)
    glide = shaped(tone(600, 0.3, "sine", sweep_to=2400, vibrato=0.02, vibrato_rate=18), envelope(n, 0.02, 0.12))
    return glide


def prestige():
    """A rising major chord that swells and rings."""
    out = []
    for k, f in enumerate((261.63, 329.63, 392.0, 523.25, 659.25)):
        n = int(1.4 * FX_RATE)
        part = shaped(lowpass(tone(f, 1.4, "saw", vibrato=0.004), 2400), envelope(n, 0.25 + 0.05 * k, 0.8))
        mix_into(out, part, 0.04 * k, 0.5)
    mix_into(out, bell(1046.5, 1.2), 0.3, 0.4)
    return out


def trunk_open():
    """The lid's creak, then it falls open with a thump."""
    n = int(0.4 * FX_RATE)
    creak = []
    phase = 0.0
    for i in range(n):
        f = 95 + 35 * math.sin(TAU * 3 * i / FX_RATE) + 20 * (i / n)
        phase += f / FX_RATE
        creak.append(osc("saw", phase))
    creak = shaped(bandpass(creak, 900, 3.0), envelope(n, 0.05, 0.1))
    m = int(0.25 * FX_RATE)
    thump = shaped(lowpass(tone(90, 0.25, "sine", sweep_to=50), 400), decay(m, 0.2))
    thump = [t + 0.3 * s for t, s in zip(thump, shaped(lowpass(Noise(91).white(m), 600), decay(m, 0.06)))]
    out = []
    mix_into(out, creak, 0.0, 0.6)
    mix_into(out, thump, 0.38, 1.0)
    return out


def trunk_start():
    out = []
    for at, f in ((0.0, 2400), (0.07, 1800)):
        n = int(0.03 * FX_RATE)
        mix_into(out, shaped(bandpass(Noise(int(f)).white(n), f, 4.0), decay(n, 0.02)), at)
    return out


def info():
    out = []
    for at, f in ((0.0, 660), (0.07, 990)):
        n = int(0.12 * FX_RATE)
        mix_into(out, shaped(tone(f, 0.12, "sine"), decay(n, 0.1)), at)
    return out


def scratch():
    out = []
    for k in range(3):
        n = int(0.07 * FX_RATE)
        part = shaped(bandpass(Noise(101 + k).white(n), 3200 - 500 * k, 2.5), envelope(n, 0.01, 0.04))
        mix_into(out, part, k * 0.08)
    return out


def drum_roll():
    out = []
    at, gap = 0.0, 0.09
    k = 0
    while at < 0.85:
        n = int(0.05 * FX_RATE)
        hit = shaped(bandpass(Noise(111 + k).white(n), 220, 1.0), decay(n, 0.045))
        mix_into(out, hit, at, 0.5 + 0.5 * at / 0.85)
        at += gap
        gap = max(0.03, gap * 0.9)
        k += 1
    return out


def brass(notes, rate=FX_RATE):
    """Brass-like notes: (start, seconds, Hz)."""
    out = []
    for start, seconds, f in notes:
        n = int(seconds * rate)
        part = shaped(lowpass(tone(f, seconds, "saw", rate=rate, vibrato=0.006), 1800, rate), envelope(n, 0.03, seconds * 0.4, rate))
        mix_into(out, part, start, rate=rate)
    return out


def fanfare():
    return brass([(0.0, 0.14, 392.0), (0.15, 0.14, 523.25), (0.3, 0.14, 659.25), (0.45, 0.6, 783.99), (0.45, 0.6, 523.25)])


def travel():
    return arpeggio([587.33, 739.99, 880.0], 0.12, 0.35, "sine")


def district():
    out = []
    for f in (392.0, 493.88, 587.33):
        n = int(0.6 * FX_RATE)
        mix_into(out, shaped(lowpass(tone(f, 0.6, "square"), 2000), decay(n, 0.5)), 0.0, 0.4)
    mix_into(out, bell(1174.66, 0.5), 0.0, 0.5)
    return out


def pickup():
    n = int(0.2 * FX_RATE)
    return shaped(tone(330, 0.2, "sine", sweep_to=1320, vibrato=0.05, vibrato_rate=30), envelope(n, 0.005, 0.08))


def pickup_spawn():
    n = int(0.09 * FX_RATE)
    return shaped(tone(900, 0.09, "sine", sweep_to=400), decay(n, 0.07))


def pop():
    n = int(0.06 * FX_RATE)
    return shaped(tone(520, 0.06, "sine", sweep_to=260), decay(n, 0.05))


def hail():
    """The passenger's whistle for a cab: a short rise, a gap, a long rise and fall."""
    out = []
    n1 = int(0.12 * FX_RATE)
    mix_into(out, shaped(tone(1900, 0.12, "sine", sweep_to=2600), envelope(n1, 0.01, 0.03)), 0.0)
    n2 = int(0.36 * FX_RATE)
    rise_fall = []
    phase = 0.0
    for i in range(n2):
        x = i / n2
        f = 1900 + 900 * math.sin(math.pi * min(1.0, x * 1.6)) - 500 * max(0.0, x - 0.6)
        phase += f / FX_RATE
        rise_fall.append(math.sin(TAU * phase))
    mix_into(out, shaped(rise_fall, envelope(n2, 0.02, 0.12)), 0.18)
    breath = shaped(highpass(Noise(121).white(len(out)), 3000), [0.08 * e for e in envelope(len(out), 0.02, 0.1)])
    return [a + b for a, b in zip(out, breath)]


def horn(low, high, seconds):
    """A car horn: two notes together, clipped as a horn's diaphragm clips."""
    n = int(seconds * FX_RATE)
    out = []
    for i in range(n):
        t = i / FX_RATE
        s = math.sin(TAU * low * t) + math.sin(TAU * high * t)
        out.append(math.copysign(min(1.0, abs(s) * 1.6), s))
    return shaped(lowpass(out, 3500), envelope(n, 0.015, 0.03))


def distant_horn():
    return lowpass(horn(330, 415, 0.5), 900)


def chime():
    out = []
    mix_into(out, bell(1318.5, 0.5), 0.0, 1.0)
    mix_into(out, bell(1760.0, 0.6), 0.1, 0.8)
    return out


def tram_bell():
    """A bell struck twice quickly, as a stand's bell or a bicycle's rings."""
    out = []
    for at in (0.0, 0.11):
        mix_into(out, bell(2350, 0.45, partials=((1.0, 1.0), (1.48, 0.6), (2.1, 0.3))), at)
    return out


def bird():
    """Two chirps of a small bird, far off in the trees."""
    out = []
    for at in (0.0, 0.2, 0.28):
        n = int(0.07 * FX_RATE)
        mix_into(out, shaped(tone(3600, 0.07, "sine", sweep_to=5200, vibrato=0.03, vibrato_rate=40), envelope(n, 0.01, 0.04)), at)
    return out


def reaction(vowel, pitch, pitch_to, seconds, seed):
    return voice(vowel, seconds, pitch, pitch_to, seed=seed)


def jingle(notes):
    return arpeggio(notes, 0.11, 0.45, "triangle")


# ---- music -------------------------------------------------------------------------------------

def note_hz(name):
    """'A4' -> 440 Hz; sharps as 'C#4'."""
    order = {"C": -9, "C#": -8, "D": -7, "D#": -6, "E": -5, "F": -4, "F#": -3, "G": -2, "G#": -1, "A": 0, "A#": 1, "B": 2}
    return 440.0 * 2 ** ((order[name[:-1]] + 12 * (int(name[-1]) - 4)) / 12)


def track(bpm, bars, chords, melody, lead_kind, seed):
    """A short loop: a bass on the chords' roots, soft chords on the off-beats, a lead melody and a
    light beat. `chords` are lists of note names, one a bar; `melody` (beat, beats, note) entries."""
    rate = MUSIC_RATE
    beat = 60.0 / bpm
    total = bars * 4 * beat
    out = [0.0] * int(total * rate)
    noise = Noise(seed)
    for bar, chord in enumerate(chords[:bars]):
        start = bar * 4 * beat
        root = note_hz(chord[0]) / 2
        for b in range(4):
            n = int(beat * 0.9 * rate)
            bass = shaped(lowpass(tone(root, beat * 0.9, "triangle", rate=rate), 600, rate), decay(n, beat * 0.8, rate))
            mix_into(out, bass, start + b * beat, 0.5, rate)
            # Chords on the off-beats.
            m = int(beat * 0.4 * rate)
            for name in chord:
                stab = shaped(lowpass(tone(note_hz(name), beat * 0.4, "square", rate=rate), 1400, rate), decay(m, beat * 0.35, rate))
                mix_into(out, stab, start + (b + 0.5) * beat, 0.07, rate)
            # Kick on every beat, a hat on the off-beats, a snare-ish burst on 2 and 4.
            k = int(0.12 * rate)
            kick = shaped(tone(110, 0.12, "sine", rate=rate, sweep_to=45), decay(k, 0.1, rate))
            mix_into(out, kick, start + b * beat, 0.45, rate)
            h = int(0.03 * rate)
            hat = shaped(highpass(noise.white(h), 5000, rate), decay(h, 0.025, rate))
            mix_into(out, hat, start + (b + 0.5) * beat, 0.12, rate)
            if b % 2 == 1:
                s = int(0.1 * rate)
                snare = shaped(bandpass(noise.white(s), 1800, 0.8, rate), decay(s, 0.08, rate))
                mix_into(out, snare, start + b * beat, 0.3, rate)
    for at, beats, name in melody:
        seconds = beats * beat * 0.95
        n = int(seconds * rate)
        lead = shaped(lowpass(tone(note_hz(name), seconds, lead_kind, rate=rate, vibrato=0.004), 2600, rate), envelope(n, 0.01, seconds * 0.5, rate))
        mix_into(out, lead, at * beat, 0.25, rate)
    # The loop's end fades into its start so the playlist's next track does not click.
    fade = int(0.02 * rate)
    for i in range(fade):
        out[i] *= i / fade
        out[-1 - i] *= i / fade
    return out[:int(total * rate)]


def market_music():
    chords = [["C4", "E4", "G4"], ["A3", "C4", "E4"], ["F3", "A3", "C4"], ["G3", "B3", "D4"]]
    melody = [(0, 1, "E5"), (1, 1, "G5"), (2, 1.5, "C6"), (3.5, 0.5, "B5"), (4, 1, "A5"), (5, 1, "E5"), (6, 2, "C5"),
              (8, 1, "F5"), (9, 1, "A5"), (10, 1, "C6"), (11, 1, "A5"), (12, 1, "G5"), (13, 1, "B5"), (14, 2, "D6")]
    return track(120, 4, chords, melody, "triangle", 201)


def cathedral_music():
    chords = [["D4", "F4", "A4"], ["A#3", "D4", "F4"], ["C4", "E4", "G4"], ["A3", "C#4", "E4"]]
    melody = [(0, 2, "A5"), (2, 1, "F5"), (3, 1, "D5"), (4, 1.5, "F5"), (5.5, 0.5, "G5"), (6, 2, "A5"),
              (8, 1, "G5"), (9, 1, "E5"), (10, 2, "C5"), (12, 1, "E5"), (13, 1, "C#5"), (14, 2, "A4")]
    return track(100, 4, chords, melody, "sine", 202)


def street_loop():
    """The street: the low rumble of traffic rising and falling, with a hiss of tyres; it loops
    without a seam (its two ends are crossfaded)."""
    rate = MUSIC_RATE
    seconds = 4.0
    n = int(seconds * rate)
    extra = int(0.5 * rate)
    noise = Noise(301).white(n + extra)
    rumble = lowpass(lowpass(noise, 220, rate), 220, rate)
    hiss = bandpass(noise, 2500, 0.7, rate)
    body = []
    for i in range(n + extra):
        t = i / rate
        swell = 0.6 + 0.4 * math.sin(TAU * t / seconds) ** 2
        body.append(4.0 * rumble[i] * swell + 0.12 * hiss[i] * (1.2 - swell))
    # A car passing now and then: a band of noise that rises and falls.
    for at, length in ((0.6, 1.4), (2.5, 1.2)):
        m = int(length * rate)
        car = bandpass(Noise(int(at * 100)).white(m), 700, 1.2, rate)
        env = [math.sin(math.pi * i / m) ** 2 for i in range(m)]
        start = int(at * rate)
        for i in range(m):
            body[start + i] += 0.5 * car[i] * env[i]
    out = body[:n]
    for i in range(extra):
        w = i / extra
        out[i] = out[i] * w + body[n + i] * (1.0 - w)
    return out


def main():
    effects = {
        "Click": click(),
        "Tap": tap(),
        "Close": close(),
        "Error": error(),
        "Whoosh": whoosh(),
        "SlowMotion": slow_motion(),
        "PopupOpen": popup_open(),
        "Purchase": purchase(),
        "Cash": cash(),
        "LevelUp": level_up(),
        "Cheer": cheer(),
        "Reward": reward(),
        "RewardFly": reward_fly(),
        "Prestige": prestige(),
        "TrunkOpen": trunk_open(),
        "TrunkStart": trunk_start(),
        "Info": info(),
        "Scratch": scratch(),
        "DrumRoll": drum_roll(),
        "Fanfare": fanfare(),
        "Travel": travel(),
        "District": district(),
        "Pickup": pickup(),
        "PickupSpawn": pickup_spawn(),
        "Pop": pop(),
        "Hail": hail(),
        "Horn": horn(392, 494, 0.35),
        "Horn2": horn(349, 440, 0.22) + silence(0.06) + horn(349, 440, 0.22),
        "DistantHorn": distant_horn(),
        "Chime": chime(),
        "Bell": tram_bell(),
        "Bird": bird(),
        "ReactionOh": reaction("o", 200, 150, 0.45, 401),
        "ReactionAh": reaction("a", 240, 200, 0.4, 402),
        "ReactionHey": reaction("ea", 260, 320, 0.35, 403),
        "ReactionWow": reaction("ua", 180, 260, 0.55, 404),
        "ReactionOoh": reaction("u", 300, 380, 0.5, 405),
        "JingleMarket": jingle([523.25, 659.25, 783.99, 659.25, 1046.5]),
        "JingleCathedral": jingle([587.33, 698.46, 880.0, 698.46, 587.33]),
    }
    for name, samples in effects.items():
        write_wav(name, FX_RATE, samples)
    write_wav("MusicMarket", MUSIC_RATE, market_music(), 0.7)
    write_wav("MusicCathedral", MUSIC_RATE, cathedral_music(), 0.7)
    write_wav("Street", MUSIC_RATE, street_loop(), 0.6)


if __name__ == "__main__":
    main()
