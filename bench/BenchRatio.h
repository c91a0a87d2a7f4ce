// The closing lines every bench prints: its own figure, the limit (the
// unavoidable work of the same input, timed in the same run) and limit / figure.
// scripts/bench.sh gathers the "RESULT" lines into bench/RESULTS.md.
#pragma once

#include <benchmark/benchmark.h>

#include <QLoggingCategory>
#include <QString>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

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
                if (!run.run_name.args.empty())
                    m_seconds[run.run_name.function_name + '/' + run.run_name.args] = seconds;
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
                    unit, limit / seconds);
    }

    // A figure beside a fixed goal instead of a measured limit.
    void PrintGoal(const char *label, const std::string &figure, double goal, double scale, const char *unit) const
    {
        const double seconds = Seconds(figure);
        if (seconds <= 0)
            return;
        std::printf("RESULT %s: %.3g %s; limit %.3g %s (goal); ratio %.2f\n", label, seconds * scale, unit, goal, unit,
                    goal / (seconds * scale));
    }

    // A figure the bench measured itself (a first pass, say) beside a fixed goal.
    static void PrintValueGoal(const char *label, double figure, double goal, const char *unit)
    {
        if (figure <= 0)
            return;
        std::printf("RESULT %s: %.3g %s; limit %.3g %s (goal); ratio %.2f\n", label, figure, unit, goal, unit,
                    goal / figure);
    }

private:
    std::map<std::string, double> m_seconds;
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
