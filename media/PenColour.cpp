#include "media/PenColour.h"

#include "controls/ColourPopup.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>

namespace COM_CONTROL {

namespace {

// A thin line is seen by its lightness against what lies under it, far less by
// its hue: the pen wants this contrast ratio of relative luminance (1 for the
// same lightness, 21 for black on white) against the picture's pixels, the
// least that accessibility guidance asks of lines and other graphics.
constexpr double kMinContrast = 3.0;
// A colour still stands out when this share of the picture, or less, is too
// near it in lightness: stray pixels of the same shade hide no stroke.
constexpr double kMaxNearShare = 0.02;
// The picture is judged on a grid of at most this many pixels a side, so that a
// large capture costs no more than a small one.
constexpr int kSampleGrid = 64;
// Luminance added to both sides of the ratio (the screen's flare): black
// against black is 1, not undefined.
constexpr double kFlare = 0.05;
// The sRGB transfer curve: the linear segment's end, its slope, and the power
// segment's offset, scale and exponent.
constexpr double kLinearEnd = 0.04045;
constexpr double kLinearSlope = 12.92;
constexpr double kCurveOffset = 0.055;
constexpr double kCurveScale = 1.055;
constexpr double kCurveGamma = 2.4;
// The weights of red, green and blue in relative luminance.
constexpr double kRedWeight = 0.2126;
constexpr double kGreenWeight = 0.7152;
constexpr double kBlueWeight = 0.0722;
constexpr double kFullComponent = 255.0;

double Linear(int component)
{
    const double c = component / kFullComponent;
    return c <= kLinearEnd ? c / kLinearSlope : std::pow((c + kCurveOffset) / kCurveScale, kCurveGamma);
}

double Luminance(int red, int green, int blue)
{
    return kRedWeight * Linear(red) + kGreenWeight * Linear(green) + kBlueWeight * Linear(blue);
}

double Contrast(double a, double b)
{
    return (std::max(a, b) + kFlare) / (std::min(a, b) + kFlare);
}

// The luminances of the picture's pixels on the sampling grid.
QList<double> SampleLuminances(const QImage &picture)
{
    if (picture.isNull())
        return {Luminance(0xFF, 0xFF, 0xFF)};
    const int stepX = std::max(1, picture.width() / kSampleGrid);
    const int stepY = std::max(1, picture.height() / kSampleGrid);
    QList<double> samples;
    samples.reserve((picture.width() / stepX + 1) * (picture.height() / stepY + 1));
    for (int y = stepY / 2; y < picture.height(); y += stepY) {
        for (int x = stepX / 2; x < picture.width(); x += stepX) {
            const QRgb pixel = picture.pixel(x, y);
            samples << Luminance(qRed(pixel), qGreen(pixel), qBlue(pixel));
        }
    }
    return samples;
}

// The share of the samples too near the colour in lightness.
double NearShare(COLORREF colour, const QList<double> &samples)
{
    const double pen = Luminance(GetRValue(colour), GetGValue(colour), GetBValue(colour));
    const auto near =
        std::count_if(samples.cbegin(), samples.cend(), [pen](double s) { return Contrast(pen, s) < kMinContrast; });
    return samples.isEmpty() ? 0.0 : double(near) / double(samples.size());
}

} // namespace

bool PenStandsOut(COLORREF colour, const QImage &picture)
{
    return NearShare(colour, SampleLuminances(picture)) <= kMaxNearShare;
}

QList<COLORREF> PenColoursFor(const QImage &picture)
{
    const QList<double> samples = SampleLuminances(picture);
    const auto &table = GetColourTable();
    std::array<double, kColourCount> shares{};
    for (size_t i = 0; i < table.size(); ++i)
        shares[i] = NearShare(table[i].crColour, samples);
    // A picture on which nothing stands out gets the colours that hide least.
    const double bound = std::max(kMaxNearShare, *std::min_element(shares.cbegin(), shares.cend()));
    QList<COLORREF> colours;
    for (size_t i = 0; i < table.size(); ++i) {
        if (shares[i] <= bound)
            colours << table[i].crColour;
    }
    return colours;
}

} // namespace COM_CONTROL
