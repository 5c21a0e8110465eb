// SPDX-License-Identifier: Apache-2.0
// IWMetrics: the process's counters, histograms and gauges, written in Prometheus' text format.
//
// Contract:
// - One registry per process (a monitoring system scrapes the process); every function is
//   thread-safe and cheap enough to call on every request (one short lock).
// - Names are the caller's constants (prefixed kalvo_ by convention) and label values are passed
//   through IWMetricLabels, which escapes them, so that no outside text can forge a line.
// - A counter or histogram series appears once it was first counted; a gauge is read from its
//   source at each scrape.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// `{a="1",b="x"}` from the pairs, values escaped (backslash, quote, line feed); "" for none.
std::string IWMetricLabels(std::initializer_list<std::pair<std::string_view, std::string_view>> l);

// Declares a series' help text and type ("counter", "histogram", "gauge"); written before its
// samples. Declaring again replaces the text.
void IWDescribeMetric(const std::string& name, const std::string& type, const std::string& help);
// Adds `by` to a counter of that name and labels (as IWMetricLabels writes them).
void IWCountMetric(const std::string& name, const std::string& labels = {}, double by = 1);
// Records one observation (seconds) in a histogram with buckets from 5 ms to 10 s.
void IWObserveMetric(const std::string& name, const std::string& labels, double seconds);
// A gauge read when scraped: the source answers (labels, value) pairs. Sources are kept by name
// and owner (several servers in one process add up); setting one again for the same owner
// replaces it and a null source removes it (an owner removes its sources before it goes).
using TIWGaugeSource = std::function<std::vector<std::pair<std::string, double>>()>;
void IWGaugeMetric(const std::string& name, const void* owner, TIWGaugeSource source);
// The value of a counter series now (0 when never counted); for tests and summaries.
double IWMetricValue(const std::string& name, const std::string& labels = {});
// Every series in the text exposition format (version 0.0.4).
std::string IWMetricsText();
