/*
 * Collects the (ours, baseline) name pairs given to halvardRatio, runs the selected benchmarks
 * while a console reporter subclass records one real time per iteration under each benchmark name,
 * then prints, for every pair whose two names both ran, the baseline time divided by ours.
 */
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

// A function-local static, so calls made from other translation units' static initializers find
// the vector already constructed, whatever order those initializers run in.
std::vector<std::pair<std::string, std::string>>& pairs() {
    static std::vector<std::pair<std::string, std::string>> p;
    return p;
}

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;  // nanoseconds of real time

    // Medians are assigned under run_name, which is the name without the aggregate suffix, while
    // plain runs use emplace and so never replace an entry; a median therefore wins whatever order
    // the runs arrive in.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // With repetitions the median stands for the benchmark.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                perIteration[r.run_name.str()] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                perIteration.emplace(r.benchmark_name(), r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

void halvardRatio(const std::string& ours, const std::string& baseline) { pairs().emplace_back(ours, baseline); }

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-40s %-40s %s\n", "ours", "baseline", "ratio (baseline time / our time)");
    for (const auto& [ours, baseline] : pairs()) {
        const auto a = reporter.perIteration.find(ours), b = reporter.perIteration.find(baseline);
        // A pair naming a benchmark that was filtered out or never ran is skipped without any
        // output.
        if (a == reporter.perIteration.end() || b == reporter.perIteration.end()) continue;
        std::printf("%-40s %-40s %.2f\n", ours.c_str(), baseline.c_str(), b->second / a->second);
    }
    benchmark::Shutdown();
    return 0;
}
