// The closing lines every bench prints: its own figure, the limit (the
// unavoidable work of the same input, timed in the same run) and limit / figure.
// scripts/bench.sh gathers the "RESULT" lines into bench/RESULTS.md.
#pragma once

#include <benchmark/benchmark.h>

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

// The product's goal for one turn of the user-interface thread: what a user
// does not notice as a hang. Every bench that times a turn holds it.
inline constexpr double kGoalTurnMs = 100;

// Room for a ratio written to two places.
constexpr size_t kRatioTextSize = 32;

// A ratio as the closing lines print it ("%.2f"): to two places, never above
// the ratio itself. A row is met when its printed ratio reaches the one it
// names, so a figure just past its goal (85.2 MB against 85 MB, 0.998) must
// print 0.99, not 1.00.
inline double ShownRatio(double ratio)
{
    char text[kRatioTextSize];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    const double shown = std::strtod(text, nullptr);
    return shown > ratio ? shown - 0.01 : shown;
}

// The least, the median and the most of repeated measurements of one figure:
// how far a figure can be trusted to come back on the next run.
struct CSpread
{
    double min = -1;
    double median = -1;
    double max = -1;
    size_t count = 0;
};

inline CSpread SpreadOf(std::vector<double> values)
{
    CSpread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    spread.min = values.front();
    spread.max = values.back();
    const size_t middle = values.size() / 2;
    spread.median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    spread.count = values.size();
    return spread;
}

// Room for the spread's words and four numbers.
constexpr size_t kSpreadTextSize = 128;

// "(min A, median B, max C of N)", each scaled, to follow a figure.
inline std::string SpreadText(const CSpread &spread, double scale = 1)
{
    char text[kSpreadTextSize];
    std::snprintf(text, sizeof text, "(min %.3g, median %.3g, max %.3g of %zu)", spread.min * scale,
                  spread.median * scale, spread.max * scale, spread.count);
    return text;
}

// How far a figure comes back when timed again: the larger of two runs'
// medians over the smaller, against the most it may be (goal). "RESULT label:
// F times (medians A and B unit); limit G times (goal); ratio G/F".
inline void PrintRepeatGoal(const char *label, const std::vector<double> &first, const std::vector<double> &second,
                            double goal, const char *unit)
{
    const CSpread a = SpreadOf(first);
    const CSpread b = SpreadOf(second);
    if (a.median <= 0 || b.median <= 0)
        return;
    const double times = std::max(a.median, b.median) / std::min(a.median, b.median);
    std::printf("RESULT %s: %.2f times (medians %.3g and %.3g %s); limit %.2g times (goal); ratio %.2f\n", label, times,
                a.median, b.median, unit, goal, ShownRatio(goal / times));
}

// "RESULT label: median (spread); limit median (spread); ratio R" for a figure
// and its limit measured over the same repetitions; nothing when one is missing.
inline void PrintSpreadResult(const char *label, const std::vector<double> &figure, const std::vector<double> &limit,
                              double scale, const char *unit)
{
    const CSpread own = SpreadOf(figure);
    const CSpread bound = SpreadOf(limit);
    if (own.median <= 0 || bound.median <= 0)
        return;
    std::printf("RESULT %s: %.3g %s %s; limit %.3g %s %s; ratio %.2f\n", label, own.median * scale, unit,
                SpreadText(own, scale).c_str(), bound.median * scale, unit, SpreadText(bound, scale).c_str(),
                ShownRatio(bound.median / own.median));
}

// The same for a figure and a limit timed in turn within every repetition (the
// pass of one, then of the other, over and over): the ratio is the median of
// the repetitions' own ratios, their least and most beside it. A moment when
// the shared machine ran slow slows both sides of its repetition alike, where
// the two medians taken apart may come from different moments.
inline void PrintPairedResult(const char *label, const std::vector<double> &figure, const std::vector<double> &limit,
                              double scale, const char *unit)
{
    const CSpread own = SpreadOf(figure);
    const CSpread bound = SpreadOf(limit);
    if (own.median <= 0 || bound.median <= 0 || figure.size() != limit.size())
        return;
    std::vector<double> ratios;
    for (size_t i = 0; i < figure.size(); ++i) {
        if (figure[i] > 0)
            ratios.push_back(limit[i] / figure[i]);
    }
    const CSpread ratio = SpreadOf(ratios);
    std::printf("RESULT %s: %.3g %s %s; limit %.3g %s %s; ratio %.2f (each repetition's own: least %.2f, most "
                "%.2f of %zu)\n",
                label, own.median * scale, unit, SpreadText(own, scale).c_str(), bound.median * scale, unit,
                SpreadText(bound, scale).c_str(), ShownRatio(ratio.median), ShownRatio(ratio.min),
                ShownRatio(ratio.max), ratio.count);
}

// The median of repeated measurements beside a fixed goal, the spread beside it.
inline void PrintSpreadGoal(const char *label, const std::vector<double> &figure, double goal, const char *unit)
{
    const CSpread own = SpreadOf(figure);
    if (own.median <= 0)
        return;
    std::printf("RESULT %s: %.3g %s %s; limit %.3g %s (goal); ratio %.2f\n", label, own.median, unit,
                SpreadText(own).c_str(), goal, unit, ShownRatio(goal / own.median));
}

// The debug trace is timed off, whatever its default: it is a developer's switch.
inline void TraceOff()
{
    QLoggingCategory::setFilterRules(QStringLiteral("kestrun.trace.debug=false"));
}

// Prints as usual and keeps each benchmark's seconds per iteration: its CPU time
// (steadier on a shared machine), or its real or own measured time where it
// asked for that.
class CReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                // A bench that measures each iteration itself (manual time) reports it as real time.
                const bool real = run.run_name.time_type.find("real_time") != std::string::npos
                                  || run.run_name.time_type.find("manual_time") != std::string::npos;
                const double seconds = (real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime())
                                       / benchmark::GetTimeUnitMultiplier(run.time_unit);
                // Under its name, and with its arguments ("Fixture/Name/10") where it has some.
                m_seconds[run.run_name.function_name] = seconds;
                m_samples[run.run_name.function_name].push_back(seconds);
                if (!run.run_name.args.empty()) {
                    m_seconds[run.run_name.function_name + '/' + run.run_name.args] = seconds;
                    m_samples[run.run_name.function_name + '/' + run.run_name.args].push_back(seconds);
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of a benchmark; negative when it did not run.
    double Seconds(const std::string &name) const
    {
        const auto found = m_seconds.find(name);
        return found == m_seconds.end() ? -1 : found->second;
    }

    // Seconds per iteration of every repetition of a benchmark, in the order
    // they ran; empty when it did not run.
    std::vector<double> Samples(const std::string &name) const
    {
        const auto found = m_samples.find(name);
        return found == m_samples.end() ? std::vector<double>() : found->second;
    }

    // As PrintResult, over a benchmark run several times (Repetitions): the
    // figure is the median repetition and the limit the median of the sums of
    // its parts' repetitions, taken in turn; the spread of each follows it.
    void PrintResultSpread(const char *label, const std::string &figure, std::initializer_list<std::string> limitParts,
                           double scale, const char *unit) const
    {
        std::vector<double> limit;
        for (const std::string &part : limitParts) {
            const std::vector<double> samples = Samples(part);
            if (samples.empty() || (!limit.empty() && samples.size() != limit.size()))
                return;
            limit.resize(samples.size());
            for (size_t i = 0; i < samples.size(); ++i)
                limit[i] += samples[i];
        }
        PrintSpreadResult(label, Samples(figure), limit, scale, unit);
    }

    // "RESULT label: figure; limit L; ratio R", the figure and the limit scaled by
    // scale (for example 1e6 / items for microseconds an item) and named unit.
    // The limit is the sum of its parts; nothing is printed when one is missing.
    void PrintResult(const char *label, const std::string &figure, std::initializer_list<std::string> limitParts,
                     double scale, const char *unit) const
    {
        const double seconds = Seconds(figure);
        double limit = 0;
        for (const std::string &part : limitParts) {
            const double partSeconds = Seconds(part);
            if (partSeconds < 0)
                return;
            limit += partSeconds;
        }
        if (seconds <= 0)
            return;
        std::printf("RESULT %s: %.3g %s; limit %.3g %s; ratio %.2f\n", label, seconds * scale, unit, limit * scale,
                    unit, ShownRatio(limit / seconds));
    }

    // A figure beside a fixed goal instead of a measured limit.
    void PrintGoal(const char *label, const std::string &figure, double goal, double scale, const char *unit) const
    {
        const double seconds = Seconds(figure);
        if (seconds <= 0)
            return;
        std::printf("RESULT %s: %.3g %s; limit %.3g %s (goal); ratio %.2f\n", label, seconds * scale, unit, goal, unit,
                    ShownRatio(goal / (seconds * scale)));
    }

    // A figure the bench measured itself (a first pass, say) beside a fixed goal.
    static void PrintValueGoal(const char *label, double figure, double goal, const char *unit)
    {
        if (figure <= 0)
            return;
        std::printf("RESULT %s: %.3g %s; limit %.3g %s (goal); ratio %.2f\n", label, figure, unit, goal, unit,
                    ShownRatio(goal / figure));
    }

private:
    std::map<std::string, double> m_seconds;
    std::map<std::string, std::vector<double>> m_samples;
};

// Runs the benchmarks with the trace off, then prints the closing lines.
inline int Run(int argc, char **argv, const std::function<void(const CReporter &)> &printResults)
{
    TraceOff();
    benchmark::Initialize(&argc, argv);
    CReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printResults(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchratio
