// Benchmarks register pairs of (ours, baseline); the shared main runs them
// all and prints baseline time / our time for each pair: above 1 means ours
// is faster.
#pragma once

#include <string>

void halvardRatio(const std::string& ours, const std::string& baseline);
