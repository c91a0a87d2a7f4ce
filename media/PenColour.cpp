#include "media/PenColour.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <limits>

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
// Pens that hide on up to this much more of the picture than the best one are
// as good as the best.
constexpr double kShareSlack = 0.03;
// When every pen as good as the best looks like another's, a pen that hides on
// up to this much more of the picture is taken to tell the two apart.
constexpr double kDistinctShareSlack = 0.15;
// Two pens are told apart at this distance in CIELAB (CIE 1976) or more; red
// and orange lie about 40 apart, red and green about 170.
constexpr double kMinPenDistance = 60.0;
// The picture is judged on a grid of at most this many pixels a side, so that a
// large capture costs no more than a small one.
constexpr int kSampleGrid = 64;
// Luminance added to both sides of the ratio (the screen's flare): black
// against black is 1, not undefined.
constexpr double kFlare = 0.05;
// The candidate pens: this many hues around the wheel, each at full saturation
// and at these brightnesses (HSV value); the darkest still has colour enough
// to be seen as one, not as black.
constexpr int kHueSteps = 24;
constexpr int kBrightnesses[] = {255, 208, 160, 128};
constexpr int kDegrees = 360;
// The least a pen component may be: the stroke frame carries 1-255.
constexpr int kLeastComponent = 1;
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
// Linear sRGB to CIE XYZ (D65), and the D65 white point.
constexpr double kToXyz[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
constexpr double kWhiteXyz[3] = {0.95047, 1.0, 1.08883};
// CIELAB's cube-root curve: its linear segment's threshold, slope and offset,
// and the scales of L, a and b.
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;
constexpr double kLabOffset = 16.0;
constexpr double kLabLScale = 116.0;
constexpr double kLabAScale = 500.0;
constexpr double kLabBScale = 200.0;
// FNV-1a over the user key's UTF-16 units: the user's own hue.
constexpr quint32 kFnvBasis = 2166136261U;
constexpr quint32 kFnvPrime = 16777619U;

double Linear(int component)
{
    const double c = component / kFullComponent;
    return c <= kLinearEnd ? c / kLinearSlope : std::pow((c + kCurveOffset) / kCurveScale, kCurveGamma);
}

double Luminance(int red, int green, int blue)
{
    return kRedWeight * Linear(red) + kGreenWeight * Linear(green) + kBlueWeight * Linear(blue);
}

double Luminance(COLORREF colour)
{
    return Luminance(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

double Contrast(double a, double b)
{
    return (std::max(a, b) + kFlare) / (std::min(a, b) + kFlare);
}

struct Lab
{
    double l, a, b;
};

double LabCurve(double t)
{
    return t > kLabEpsilon ? std::cbrt(t) : (kLabKappa * t + kLabOffset) / kLabLScale;
}

Lab ToLab(COLORREF colour)
{
    const double rgb[3] = {Linear(GetRValue(colour)), Linear(GetGValue(colour)), Linear(GetBValue(colour))};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double xyz = kToXyz[i][0] * rgb[0] + kToXyz[i][1] * rgb[1] + kToXyz[i][2] * rgb[2];
        f[i] = LabCurve(xyz / kWhiteXyz[i]);
    }
    return {kLabLScale * f[1] - kLabOffset, kLabAScale * (f[0] - f[1]), kLabBScale * (f[1] - f[2])};
}

double Distance(COLORREF a, COLORREF b)
{
    const Lab p = ToLab(a);
    const Lab q = ToLab(b);
    return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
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
    const double pen = Luminance(colour);
    const auto near =
        std::count_if(samples.cbegin(), samples.cend(), [pen](double s) { return Contrast(pen, s) < kMinContrast; });
    return samples.isEmpty() ? 0.0 : double(near) / double(samples.size());
}

struct Candidate
{
    COLORREF colour;
    int hue;
    double share; // of the picture it hides on
};

QList<Candidate> Candidates(const QList<double> &samples)
{
    QList<Candidate> candidates;
    for (int step = 0; step < kHueSteps; ++step) {
        const int hue = step * kDegrees / kHueSteps;
        for (const int brightness : kBrightnesses) {
            const QColor colour = QColor::fromHsv(hue, 255, brightness);
            const auto component = [](int c) { return std::max(c, kLeastComponent); };
            const COLORREF pen = RGB(component(colour.red()), component(colour.green()), component(colour.blue()));
            candidates.append({pen, hue, NearShare(pen, samples)});
        }
    }
    return candidates;
}

int HueDistance(int a, int b)
{
    const int d = std::abs(a - b) % kDegrees;
    return std::min(d, kDegrees - d);
}

int OwnHue(const QString &userKey)
{
    quint32 hash = kFnvBasis;
    for (const QChar unit : userKey)
        hash = (hash ^ unit.unicode()) * kFnvPrime;
    return int(hash % quint32(kDegrees));
}

double NearestOther(COLORREF colour, const QList<COLORREF> &others)
{
    double nearest = std::numeric_limits<double>::max();
    for (const COLORREF other : others)
        nearest = std::min(nearest, Distance(colour, other));
    return nearest;
}

} // namespace

bool PenStandsOut(COLORREF colour, const QImage &picture)
{
    return NearShare(colour, SampleLuminances(picture)) <= kMaxNearShare;
}

bool PensAlike(COLORREF a, COLORREF b)
{
    return Distance(a, b) < kMinPenDistance;
}

COLORREF PickPenColour(const QImage &picture, const QList<COLORREF> &othersPens, const QString &userKey)
{
    const QList<Candidate> candidates = Candidates(SampleLuminances(picture));
    double best = std::numeric_limits<double>::max();
    for (const Candidate &c : candidates)
        best = std::min(best, c.share);
    const auto within = [&](double slack) {
        const double bound = std::max(kMaxNearShare, best + slack);
        QList<Candidate> kept;
        for (const Candidate &c : candidates) {
            if (c.share <= bound)
                kept.append(c);
        }
        return kept;
    };
    const auto apart = [&](const QList<Candidate> &from) {
        QList<Candidate> kept;
        for (const Candidate &c : from) {
            if (NearestOther(c.colour, othersPens) >= kMinPenDistance)
                kept.append(c);
        }
        return kept;
    };
    // As good as the best and apart from the others; else apart at a little
    // more cost; else as good as the best, as far from the others as any.
    QList<Candidate> pool = apart(within(kShareSlack));
    if (pool.isEmpty())
        pool = apart(within(kDistinctShareSlack));
    if (pool.isEmpty()) {
        pool = within(kShareSlack);
        double farthest = 0;
        for (const Candidate &c : pool)
            farthest = std::max(farthest, NearestOther(c.colour, othersPens));
        pool.erase(std::remove_if(pool.begin(), pool.end(),
                                  [&](const Candidate &c) { return NearestOther(c.colour, othersPens) < farthest; }),
                   pool.end());
    }
    // The user's own hue, the less hidden, the brighter: the order of candidates.
    const int own = OwnHue(userKey);
    const auto chosen = std::min_element(pool.cbegin(), pool.cend(), [own](const Candidate &a, const Candidate &b) {
        const int da = HueDistance(a.hue, own);
        const int db = HueDistance(b.hue, own);
        return da != db ? da < db : a.share < b.share;
    });
    return chosen->colour;
}

} // namespace COM_CONTROL
