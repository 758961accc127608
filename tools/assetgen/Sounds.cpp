// Sound effects and two music loops, synthesised from oscillators, noise and envelopes.
// Everything is computed from fixed seeds, so the bytes are the same on every run.
#include <cstdio>
#include <map>
#include <sstream>

#include "AssetGen.h"

namespace ag {

namespace {

constexpr float kSr = float(kSampleRate);

std::vector<float> silence(float seconds) { return std::vector<float>(size_t(seconds * kSr + 0.5f), 0.f); }

struct Noise {
  uint32_t s;
  explicit Noise(uint32_t seed) : s(seed) {}
  float next() {
    s = hash32(s + 0x9E3779B9u);
    return (s >> 8) / 8388608.f - 1.f;
  }
};

float polyBlep(float t, float dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.f;
  }
  if (t > 1.f - dt) {
    t = (t - 1.f) / dt;
    return t * t + t + t + 1.f;
  }
  return 0.f;
}

enum class Wave { Sine, Triangle, Square, Saw };

/// A band-limited oscillator with a running phase.
struct Osc {
  Wave wave = Wave::Sine;
  float duty = 0.5f;
  float phase = 0;
  float tick(float freq) {
    float dt = freq / kSr;
    float v = 0;
    switch (wave) {
      case Wave::Sine: v = std::sin(2 * kPi * phase); break;
      case Wave::Triangle: v = 1.f - 4.f * std::fabs(phase - 0.5f); break;
      case Wave::Square:
        v = phase < duty ? 1.f : -1.f;
        v += polyBlep(phase, dt);
        v -= polyBlep(fract(phase + 1.f - duty), dt);
        break;
      case Wave::Saw: v = 2.f * phase - 1.f - polyBlep(phase, dt); break;
    }
    phase += dt;
    if (phase >= 1.f) phase -= 1.f;
    return v;
  }
};

struct LowPass {
  float z = 0;
  float tick(float x, float cutoff) {
    float a = 1.f - std::exp(-2 * kPi * cutoff / kSr);
    z += a * (x - z);
    return z;
  }
};
struct HighPass {
  LowPass lp;
  float tick(float x, float cutoff) { return x - lp.tick(x, cutoff); }
};
/// Chamberlin state-variable filter; returns the band-pass output.
struct BandPass {
  float low = 0, band = 0;
  float tick(float x, float cutoff, float q = 0.7f) {
    float f = 2.f * std::sin(kPi * std::min(cutoff, kSr / 6.f) / kSr);
    low += f * band;
    float high = x - low - band / q;
    band += f * high;
    return band;
  }
};

float midiHz(float m) { return 440.f * std::pow(2.f, (m - 69.f) / 12.f); }

/// Attack then exponential decay with time constant tau.
float envAD(float t, float attack, float tau) {
  if (t < 0) return 0;
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / tau);
}

/// Adds a tone at `start` seconds: frequency and amplitude are functions of the time since start.
template <class F, class A>
void tone(std::vector<float>& out, float start, float dur, Wave w, F freq, A amp, float duty = 0.5f) {
  Osc o{w, duty};
  size_t s0 = size_t(start * kSr), n = size_t(dur * kSr);
  for (size_t i = 0; i < n && s0 + i < out.size(); ++i) {
    float t = i / kSr;
    out[s0 + i] += o.tick(freq(t)) * amp(t);
  }
}

/// Fades the first and last milliseconds so that no clip starts or ends on a step.
void edges(std::vector<float>& v, float inMs = 1.f, float outMs = 8.f) {
  size_t a = size_t(inMs * kSr / 1000), b = size_t(outMs * kSr / 1000);
  for (size_t i = 0; i < a && i < v.size(); ++i) v[i] *= float(i) / a;
  for (size_t i = 0; i < b && i < v.size(); ++i) v[v.size() - 1 - i] *= float(i) / b;
}

void normalize(std::vector<float>& v, float peak) {
  float m = 0;
  for (float x : v) m = std::max(m, std::fabs(x));
  if (m <= 0) return;
  for (float& x : v) x *= peak / m;
}

constexpr float kEffectPeak = 0.71f;  // -3 dBFS
constexpr float kMusicPeak = 0.56f;   // -5 dBFS: music sits under the effects

// ---- effects ----

std::vector<float> ballHit() {  // "ball1": a short round pop
  auto v = silence(0.11f);
  tone(v, 0, 0.11f, Wave::Sine, [](float t) { return 380.f + 760.f * std::exp(-t / 0.012f); },
       [](float t) { return envAD(t, 0.001f, 0.028f); });
  tone(v, 0, 0.06f, Wave::Triangle, [](float t) { return 2.f * (380.f + 760.f * std::exp(-t / 0.012f)); },
       [](float t) { return 0.25f * envAD(t, 0.001f, 0.012f); });
  Noise n(1);
  LowPass lp;
  for (size_t i = 0; i < size_t(0.004f * kSr); ++i) v[i] += 0.3f * lp.tick(n.next(), 4000.f) * (1.f - i / (0.004f * kSr));
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> buttonClick() {  // "按钮点击音效"
  auto v = silence(0.07f);
  tone(v, 0, 0.07f, Wave::Sine, [](float t) { return 1500.f + 700.f * std::exp(-t / 0.01f); },
       [](float t) { return envAD(t, 0.0005f, 0.012f); });
  tone(v, 0, 0.04f, Wave::Square, [](float) { return 620.f; }, [](float t) { return 0.18f * envAD(t, 0.0005f, 0.007f); });
  Noise n(2);
  HighPass hp;
  for (size_t i = 0; i < size_t(0.003f * kSr); ++i) v[i] += 0.4f * hp.tick(n.next(), 2500.f);
  edges(v, 0.3f, 5.f);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> coinChime() {  // "获取金币后提示音": two rising notes, the second ringing
  auto v = silence(0.6f);
  auto note = [&](float start, float dur, float hz, float tau) {
    LowPass lp;
    Osc sq{Wave::Square, 0.5f}, si{Wave::Sine};
    size_t s0 = size_t(start * kSr), n = size_t(dur * kSr);
    for (size_t i = 0; i < n && s0 + i < v.size(); ++i) {
      float t = i / kSr;
      float e = envAD(t, 0.002f, tau);
      v[s0 + i] += (0.35f * lp.tick(sq.tick(hz), 3500.f) + 0.6f * si.tick(hz)) * e;
    }
  };
  note(0.0f, 0.09f, midiHz(83), 0.05f);  // B5
  note(0.075f, 0.52f, midiHz(88), 0.16f);  // E6
  tone(v, 0.075f, 0.5f, Wave::Sine, [](float) { return midiHz(100); }, [](float t) { return 0.12f * envAD(t, 0.002f, 0.08f); });
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> ballsJoin() {  // "小球加入的声音": three quick rising pops
  auto v = silence(0.42f);
  const float notes[] = {72, 76, 79};
  for (int k = 0; k < 3; ++k) {
    float hz = midiHz(notes[k]);
    float st = 0.075f * k;
    tone(v, st, 0.18f, Wave::Sine, [hz](float t) { return hz * (1.f - 0.25f * std::exp(-t / 0.01f)); },
         [](float t) { return envAD(t, 0.002f, 0.05f); });
    tone(v, st, 0.12f, Wave::Triangle, [hz](float) { return hz * 2.f; }, [](float t) { return 0.2f * envAD(t, 0.002f, 0.03f); });
  }
  tone(v, 0.2f, 0.2f, Wave::Sine, [](float) { return midiHz(91); }, [](float t) { return 0.15f * envAD(t, 0.005f, 0.06f); });
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> cardPanel() {  // "道具页面弹出的声音": an upward whoosh and a sparkle
  auto v = silence(0.62f);
  Noise n(3);
  BandPass bp;
  const size_t len = size_t(0.32f * kSr);
  for (size_t i = 0; i < len; ++i) {
    float t = i / kSr;
    float cutoff = 400.f * std::pow(8.f, t / 0.32f);
    float e = std::sin(kPi * std::min(1.f, t / 0.32f));
    v[i] += 0.9f * bp.tick(n.next(), cutoff, 1.2f) * e * e;
  }
  const float notes[] = {88, 92, 95, 100};
  for (int k = 0; k < 4; ++k) {
    float hz = midiHz(notes[k]);
    tone(v, 0.16f + 0.05f * k, 0.3f, Wave::Sine, [hz](float) { return hz; },
         [](float t) { return 0.35f * envAD(t, 0.002f, 0.07f); });
  }
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> purchase() {  // "购买提示音": a cash-register click and a bright bell
  auto v = silence(0.85f);
  Noise n(4);
  HighPass hp;
  for (size_t i = 0; i < size_t(0.012f * kSr); ++i) v[i] += 0.6f * hp.tick(n.next(), 3000.f) * std::exp(-float(i) / (0.003f * kSr));
  auto bell = [&](float start, float hz, float tau, float g) {
    const float partials[] = {1.f, 2.76f, 5.4f};
    const float amps[] = {1.f, 0.4f, 0.15f};
    for (int k = 0; k < 3; ++k) {
      float f = hz * partials[k];
      float a = amps[k] * g;
      float tk = tau / (1 + k);
      tone(v, start, 0.8f - start, Wave::Sine, [f](float) { return f; }, [a, tk](float t) { return a * envAD(t, 0.001f, tk); });
    }
  };
  bell(0.02f, midiHz(91), 0.12f, 0.6f);  // G6
  bell(0.1f, midiHz(96), 0.3f, 0.8f);    // C7
  // A little rattle of coins.
  for (int k = 0; k < 5; ++k) {
    size_t s0 = size_t((0.12f + 0.045f * k) * kSr);
    HighPass h;
    for (size_t i = 0; i < size_t(0.01f * kSr) && s0 + i < v.size(); ++i)
      v[s0 + i] += 0.18f * h.tick(n.next(), 6000.f) * std::exp(-float(i) / (0.002f * kSr));
  }
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> reload() {  // "WEAPONS_SCI_FI_Reload_Gun_Small_Fast_03": click, whine, clack
  auto v = silence(0.34f);
  Noise n(5);
  auto clack = [&](float start, float ring, float g) {
    size_t s0 = size_t(start * kSr);
    BandPass bp;
    for (size_t i = 0; i < size_t(0.03f * kSr) && s0 + i < v.size(); ++i) {
      float t = i / kSr;
      v[s0 + i] += g * bp.tick(n.next(), 3200.f, 2.f) * std::exp(-t / 0.004f);
    }
    tone(v, start, 0.06f, Wave::Square, [ring](float) { return ring; }, [g](float t) { return 0.25f * g * envAD(t, 0.0005f, 0.008f); }, 0.3f);
  };
  clack(0.0f, 1900.f, 1.f);
  tone(v, 0.04f, 0.12f, Wave::Sine, [](float t) { return 700.f + 1300.f * t / 0.12f; },
       [](float t) { return 0.35f * std::sin(kPi * t / 0.12f); });
  Noise n2(6);
  LowPass lp;
  size_t s0 = size_t(0.05f * kSr);
  for (size_t i = 0; i < size_t(0.1f * kSr); ++i) {
    float t = i / kSr;
    v[s0 + i] += 0.3f * lp.tick(n2.next(), 1500.f + 8000.f * t) * std::sin(kPi * t / 0.1f);
  }
  clack(0.17f, 1200.f, 1.3f);
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> bubble() {  // "气泡提示音": a bloop and a smaller one
  auto v = silence(0.24f);
  tone(v, 0, 0.14f, Wave::Sine, [](float t) { return 260.f * std::pow(4.f, std::min(1.f, t / 0.09f)); },
       [](float t) { return envAD(t, 0.003f, 0.045f); });
  tone(v, 0.09f, 0.14f, Wave::Sine, [](float t) { return 420.f * std::pow(3.5f, std::min(1.f, t / 0.07f)); },
       [](float t) { return 0.55f * envAD(t, 0.003f, 0.035f); });
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> catSlash() {  // "catAttack": a falling whoosh with a metallic shing
  auto v = silence(0.3f);
  Noise n(7);
  BandPass bp;
  const size_t len = size_t(0.24f * kSr);
  for (size_t i = 0; i < len; ++i) {
    float t = i / kSr;
    float cutoff = 2800.f * std::pow(0.22f, t / 0.24f);
    float e = t < 0.03f ? t / 0.03f : std::exp(-(t - 0.03f) / 0.06f);
    v[i] += bp.tick(n.next(), cutoff, 1.5f) * e;
  }
  tone(v, 0.02f, 0.2f, Wave::Sine, [](float t) { return 3400.f - 600.f * t; }, [](float t) { return 0.12f * envAD(t, 0.002f, 0.05f); });
  tone(v, 0.02f, 0.2f, Wave::Sine, [](float t) { return 4720.f - 800.f * t; }, [](float t) { return 0.06f * envAD(t, 0.002f, 0.04f); });
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> jingle(const std::vector<float>& notes, float step, float lastHold, float seconds, uint32_t) {
  auto v = silence(seconds);
  for (size_t k = 0; k < notes.size(); ++k) {
    bool last = k + 1 == notes.size();
    float hz = midiHz(notes[k]);
    float dur = last ? lastHold : step * 1.6f;
    float tau = last ? lastHold * 0.35f : step * 0.8f;
    float st = step * k;
    tone(v, st, dur, Wave::Square, [hz, last](float t) { return hz * (last ? 1.f + 0.004f * std::sin(2 * kPi * 6 * t) : 1.f); },
         [tau](float t) { return 0.28f * envAD(t, 0.003f, tau); }, 0.25f);
    tone(v, st, dur, Wave::Triangle, [hz](float) { return hz / 2; }, [tau](float t) { return 0.5f * envAD(t, 0.003f, tau); });
    if (last)
      tone(v, st, dur, Wave::Sine, [hz](float) { return hz * 1.26f; }, [tau](float t) { return 0.2f * envAD(t, 0.01f, tau); });
  }
  // Soften the square's edge a little.
  LowPass lp;
  for (float& x : v) x = lp.tick(x, 6000.f);
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

std::vector<float> levelTick() {  // "lvlup": the pip tick of the level-up counter
  auto v = silence(0.14f);
  tone(v, 0, 0.14f, Wave::Sine, [](float t) { return 880.f + 440.f * std::min(1.f, t / 0.03f); },
       [](float t) { return envAD(t, 0.002f, 0.04f); });
  tone(v, 0, 0.08f, Wave::Triangle, [](float) { return 1760.f; }, [](float t) { return 0.15f * envAD(t, 0.002f, 0.02f); });
  edges(v);
  normalize(v, kEffectPeak);
  return v;
}

// ---- music ----

int noteNumber(const std::string& tok) {
  static const std::map<char, int> base{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  int semi = base.at(tok[0]);
  size_t i = 1;
  if (tok[i] == '#') ++semi, ++i;
  else if (tok[i] == 'b') --semi, ++i;
  int oct = std::stoi(tok.substr(i));
  return 12 * (oct + 1) + semi;
}

struct Event {
  int step;  // in sixteenths
  int len;   // in sixteenths
  int note;
};

/// Parses eighth-note tokens: a note name, "-" to hold the previous note, "." for a rest; "|" is
/// ignored (bar lines).
std::vector<Event> parseMelody(const std::string& text) {
  std::vector<Event> ev;
  std::string clean = text;
  for (char& ch : clean)
    if (ch == '|') ch = ' ';
  std::istringstream in(clean);
  std::string tok;
  int step = 0;
  bool holding = false;
  while (in >> tok) {
    if (tok == "-") {
      if (holding) ev.back().len += 2;
    } else if (tok == ".") {
      holding = false;
    } else {
      ev.push_back({step, 2, noteNumber(tok)});
      holding = true;
    }
    step += 2;
  }
  return ev;
}

enum class Voice { Lead, DarkLead, Bass, SawBass, Arp, Pad, Kick, Snare, Hat };

/// A loop buffer: notes that run past the end continue at the start, so the loop is seamless.
struct Loop {
  std::vector<float> buf;
  int stepSamples;
  Loop(int steps, int stepLen) : buf(size_t(steps) * stepLen, 0.f), stepSamples(stepLen) {}
  void add(size_t i, float x) { buf[i % buf.size()] += x; }

  void play(Voice voice, int step, int lenSteps, int note, float vel, uint32_t seed = 0) {
    const size_t s0 = size_t(step) * stepSamples;
    const float gate = float(lenSteps * stepSamples) / kSr;
    const float hz = midiHz(float(note));
    switch (voice) {
      case Voice::Lead:
      case Voice::DarkLead: {
        bool dark = voice == Voice::DarkLead;
        Osc a{Wave::Square, dark ? 0.5f : 0.25f}, b{Wave::Square, 0.5f};
        LowPass lp;
        const float rel = 0.06f;
        size_t n = size_t((gate + rel) * kSr);
        for (size_t i = 0; i < n; ++i) {
          float t = i / kSr;
          float vib = t > 0.12f ? 1.f + 0.004f * std::sin(2 * kPi * 5.5f * (t - 0.12f)) : 1.f;
          float e = t < 0.004f ? t / 0.004f : 0.6f + 0.4f * std::exp(-(t - 0.004f) / 0.08f);
          if (t > gate) e *= std::max(0.f, 1.f - (t - gate) / rel);
          float x = a.tick(hz * vib);
          if (dark) x = 0.6f * x + 0.4f * b.tick(hz * vib * 1.004f);
          add(s0 + i, vel * e * lp.tick(x, dark ? 2600.f : 4500.f));
        }
        break;
      }
      case Voice::Bass: {
        Osc tri{Wave::Triangle}, sq{Wave::Square, 0.125f};
        const float rel = 0.03f;
        size_t n = size_t((gate + rel) * kSr);
        for (size_t i = 0; i < n; ++i) {
          float t = i / kSr;
          float e = t < 0.002f ? t / 0.002f : 0.75f + 0.25f * std::exp(-(t - 0.002f) / 0.05f);
          if (t > gate * 0.9f) e *= std::max(0.f, 1.f - (t - gate * 0.9f) / rel);
          add(s0 + i, vel * e * (tri.tick(hz) + 0.12f * sq.tick(hz)));
        }
        break;
      }
      case Voice::SawBass: {
        Osc saw{Wave::Saw};
        LowPass lp1, lp2;
        const float rel = 0.02f;
        size_t n = size_t((gate + rel) * kSr);
        for (size_t i = 0; i < n; ++i) {
          float t = i / kSr;
          float e = t < 0.002f ? t / 0.002f : std::exp(-(t - 0.002f) / 0.12f);
          if (t > gate * 0.85f) e *= std::max(0.f, 1.f - (t - gate * 0.85f) / rel);
          float cutoff = 500.f + 1400.f * std::exp(-t / 0.04f);
          add(s0 + i, vel * e * lp2.tick(lp1.tick(saw.tick(hz), cutoff), cutoff));
        }
        break;
      }
      case Voice::Arp: {
        Osc sq{Wave::Square, 0.125f};
        size_t n = size_t(std::min(gate, 0.09f) * kSr);
        for (size_t i = 0; i < n; ++i) {
          float t = i / kSr;
          add(s0 + i, vel * envAD(t, 0.002f, 0.03f) * sq.tick(hz));
        }
        break;
      }
      case Voice::Pad: {
        Osc a{Wave::Saw}, b{Wave::Saw};
        LowPass lp;
        const float att = 0.25f, rel = 0.3f;
        size_t n = size_t((gate + rel) * kSr);
        for (size_t i = 0; i < n; ++i) {
          float t = i / kSr;
          float e = std::min(1.f, t / att);
          if (t > gate) e *= std::max(0.f, 1.f - (t - gate) / rel);
          float x = a.tick(hz * 0.997f) + b.tick(hz * 1.003f);
          add(s0 + i, vel * e * lp.tick(x, 1100.f));
        }
        break;
      }
      case Voice::Kick: {
        Osc s{Wave::Sine};
        size_t n = size_t(0.22f * kSr);
        for (size_t i = 0; i < n; ++i) {
          float t = i / kSr;
          float f = 45.f + 95.f * std::exp(-t / 0.03f);
          add(s0 + i, vel * envAD(t, 0.001f, 0.08f) * s.tick(f));
        }
        break;
      }
      case Voice::Snare: {
        Noise nz(seed * 31u + 17u);
        HighPass hp;
        Osc s{Wave::Sine};
        size_t n = size_t(0.18f * kSr);
        for (size_t i = 0; i < n; ++i) {
          float t = i / kSr;
          float x = 0.8f * hp.tick(nz.next(), 1500.f) * envAD(t, 0.001f, 0.05f) + 0.5f * s.tick(190.f) * envAD(t, 0.001f, 0.03f);
          add(s0 + i, vel * x);
        }
        break;
      }
      case Voice::Hat: {
        Noise nz(seed * 131u + 7u);
        HighPass hp;
        size_t n = size_t(0.05f * kSr);
        for (size_t i = 0; i < n; ++i) {
          float t = i / kSr;
          add(s0 + i, vel * hp.tick(nz.next(), 7000.f) * envAD(t, 0.0005f, 0.012f));
        }
        break;
      }
    }
  }
};

struct Chord {
  int root;  // bass root note
  bool minor;
};

std::vector<float> gameMusic() {
  // C G Am F C G F G, 120 bpm, eight bars: a bright chiptune loop for the match.
  Loop L(128, 5512);
  const Chord chords[8] = {{48, false}, {43, false}, {45, true}, {41, false}, {48, false}, {43, false}, {41, false}, {43, false}};
  const std::string melody =
      "E5 G5 C6 - B5 G5 A5 G5 | D5 - G5 - B5 - A5 G5 | C5 E5 A5 - G5 E5 C5 E5 | F5 - A5 G5 F5 - E5 D5 |"
      "E5 G5 C6 - D6 C6 B5 C6 | D6 - B5 G5 D5 G5 B5 - | A5 - C6 A5 F5 A5 G5 F5 | D5 E5 F5 G5 - B5 D6 -";
  for (const Event& e : parseMelody(melody)) L.play(Voice::Lead, e.step, e.len, e.note, 0.2f);
  for (int bar = 0; bar < 8; ++bar) {
    const Chord ch = chords[bar];
    const int bassPattern[8] = {0, 12, 7, 12, 0, 12, 7, 12};
    for (int k = 0; k < 8; ++k) L.play(Voice::Bass, bar * 16 + k * 2, 2, ch.root + bassPattern[k], 0.26f);
    const int third = ch.minor ? 3 : 4;
    const int arp[4] = {0, third, 7, 12};
    int top = ch.root + 24;
    for (int k = 0; k < 16; ++k) L.play(Voice::Arp, bar * 16 + k, 1, top + arp[k % 4], 0.05f);
    for (int k : {0, 8, 10}) L.play(Voice::Kick, bar * 16 + k, 1, 0, k == 10 ? 0.35f : 0.5f);
    for (int k : {4, 12}) L.play(Voice::Snare, bar * 16 + k, 1, 0, 0.22f, uint32_t(bar * 16 + k));
    for (int k = 0; k < 16; k += 2) L.play(Voice::Hat, bar * 16 + k, 1, 0, k % 4 == 2 ? 0.1f : 0.06f, uint32_t(bar * 16 + k));
  }
  normalize(L.buf, kMusicPeak);
  return L.buf;
}

std::vector<float> bossMusic() {
  // Am F Dm E, about 144 bpm, eight bars: minor, driving saw bass, a low pad and four-on-the-floor.
  Loop L(128, 4600);
  const Chord chords[8] = {{45, true}, {41, false}, {38, true}, {40, false}, {45, true}, {41, false}, {38, true}, {40, false}};
  const std::string melody =
      "A4 - C5 - E5 - D5 C5 | F4 - A4 - C5 - B4 A4 | D5 - F5 - A5 - G5 F5 | E5 - G#4 - B4 - D5 - |"
      "A5 - E5 - C5 - A4 - | F5 E5 F5 - A5 - C6 - | D6 - C6 A5 F5 - D5 - | E5 F5 E5 D#5 E5 - G#5 -";
  for (const Event& e : parseMelody(melody)) L.play(Voice::DarkLead, e.step, e.len, e.note, 0.17f);
  for (int bar = 0; bar < 8; ++bar) {
    const Chord ch = chords[bar];
    const int bassPattern[16] = {0, 0, 12, 0, 0, 0, 12, 0, 0, 0, 12, 0, 7, 0, 12, 7};
    for (int k = 0; k < 16; ++k) L.play(Voice::SawBass, bar * 16 + k, 1, ch.root + bassPattern[k], k % 4 == 0 ? 0.4f : 0.3f);
    const int third = ch.minor ? 3 : 4;
    for (int iv : {12, 12 + third, 19}) L.play(Voice::Pad, bar * 16, 16, ch.root + iv, 0.035f);
    for (int k : {0, 4, 8, 12, 14}) L.play(Voice::Kick, bar * 16 + k, 1, 0, k == 14 ? 0.3f : 0.5f);
    for (int k : {4, 12}) L.play(Voice::Snare, bar * 16 + k, 1, 0, 0.24f, uint32_t(1000 + bar * 16 + k));
    for (int k = 0; k < 16; ++k) L.play(Voice::Hat, bar * 16 + k, 1, 0, k % 2 ? 0.08f : 0.04f, uint32_t(2000 + bar * 16 + k));
  }
  normalize(L.buf, kMusicPeak);
  return L.buf;
}

}  // namespace

const std::vector<std::string>& serviceSoundNames() {
  static const std::vector<std::string> v{
      "按钮点击音效",
      "获取金币后提示音",
      "小球加入的声音",
      "道具页面弹出的声音",
      "购买提示音",
      "WEAPONS_SCI_FI_Reload_Gun_Small_Fast_03",
      "气泡提示音",
      "catAttack",
      "ball1",
      "GAME_MENU_SCORE_SFX001908",
      "GAME_MENU_SCORE_SFX001914",
  };
  return v;
}

void addSounds(std::vector<SoundAsset>& out) {
  out.push_back({"sounds", "按钮点击音效", "", buttonClick});
  out.push_back({"sounds", "获取金币后提示音", "", coinChime});
  out.push_back({"sounds", "小球加入的声音", "", ballsJoin});
  out.push_back({"sounds", "道具页面弹出的声音", "", cardPanel});
  out.push_back({"sounds", "购买提示音", "", purchase});
  out.push_back({"sounds", "WEAPONS_SCI_FI_Reload_Gun_Small_Fast_03", "", reload});
  out.push_back({"sounds", "气泡提示音", "", bubble});
  out.push_back({"sounds", "catAttack", "", catSlash});
  out.push_back({"sounds", "ball1", "", ballHit});
  out.push_back({"sounds", "GAME_MENU_SCORE_SFX001908", "",
                 [] { return jingle({72, 76, 79, 84}, 0.075f, 0.42f, 0.72f, 8); }});
  out.push_back({"sounds", "GAME_MENU_SCORE_SFX001914", "",
                 [] { return jingle({79, 76, 72, 67}, 0.07f, 0.3f, 0.56f, 9); }});
  // Not played through the service: the clip of the Lvlup object's own sound source (the turn
  // counter's tick in Addlvl), which the scene sets; the scene can point its source here.
  out.push_back({"sounds", "lvlup", "", levelTick});
  // Music: bossSkill's clip 0 (also the game scene's music source, gameAudio) and clip 1.
  out.push_back({"music", "bgm_game", "game", gameMusic});
  out.push_back({"music", "bgm_boss", "boss", bossMusic});
}

bool saveWav(const std::vector<float>& samples, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "quillo-assetgen: cannot write %s\n", path.c_str());
    return false;
  }
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  auto u32 = [&](uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kSampleRate);
  u32(kSampleRate * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  std::vector<uint8_t> pcm(dataBytes);
  for (size_t i = 0; i < samples.size(); ++i) {
    float x = std::max(-1.f, std::min(1.f, samples[i]));
    int16_t s = int16_t(std::lround(x * 32767.f));
    pcm[i * 2] = uint8_t(uint16_t(s) & 0xFF);
    pcm[i * 2 + 1] = uint8_t(uint16_t(s) >> 8);
  }
  std::fwrite(pcm.data(), 1, pcm.size(), f);
  bool ok = std::fclose(f) == 0;
  if (!ok) std::fprintf(stderr, "quillo-assetgen: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace ag
