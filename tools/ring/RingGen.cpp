// Writes the call window's two rings as 16-bit mono PCM WAV files: the
// ring-back the caller hears while the other side rings ("ringout.wav") and
// the ring of an incoming call ("ringin.wav"). Usage: kc_ringgen <folder>.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;           // samples per second
constexpr double kPeak = 0.35 * 32767; // loud enough, far from clipping
constexpr double kFadeS = 0.015;       // rise and fall of each burst, no clicks
constexpr double kPi = 3.14159265358979323846;

// A burst of `seconds` whose wave at time t is wave(t), faded in and out.
void AddBurst(std::vector<int16_t> &samples, double seconds, const std::function<double(double)> &wave)
{
    const int count = int(seconds * kRate);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        const double edge = std::min({1.0, t / kFadeS, (seconds - t) / kFadeS});
        samples.push_back(int16_t(std::lround(kPeak * edge * wave(t))));
    }
}

void AddSilence(std::vector<int16_t> &samples, double seconds)
{
    samples.insert(samples.end(), size_t(seconds * kRate), 0);
}

void Put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void Put16(std::string &out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

bool WriteWav(const std::string &path, const std::vector<int16_t> &samples)
{
    const uint32_t bytes = uint32_t(samples.size() * 2);
    std::string out = "RIFF";
    Put32(out, 36 + bytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, bytes);
    for (int16_t s : samples)
        Put16(out, uint16_t(s));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), std::streamsize(out.size()));
    return bool(file);
}

// Ring-back: one second of the 440 + 480 Hz pair the telephone network uses.
std::vector<int16_t> RingOut()
{
    std::vector<int16_t> samples;
    AddBurst(samples, 1.0, [](double t) { return 0.5 * (std::sin(2 * kPi * 440 * t) + std::sin(2 * kPi * 480 * t)); });
    return samples;
}

// Ring: two short trills of 700 and 900 Hz alternating 20 times a second.
std::vector<int16_t> RingIn()
{
    std::vector<int16_t> samples;
    const auto trill = [](double t) {
        const double f = std::fmod(t * 20, 1.0) < 0.5 ? 700 : 900;
        return std::sin(2 * kPi * f * t);
    };
    AddBurst(samples, 0.4, trill);
    AddSilence(samples, 0.2);
    AddBurst(samples, 0.4, trill);
    return samples;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (!WriteWav(folder + "/ringout.wav", RingOut()) || !WriteWav(folder + "/ringin.wav", RingIn())) {
        std::fprintf(stderr, "cannot write the rings into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
