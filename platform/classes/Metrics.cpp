// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/classes/Metrics.h>

#include <array>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

constexpr std::array<double, 12> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                             0.5,   1,    2.5,   5,    10,  30};

struct THistogram {
  std::array<unsigned long long, kBuckets.size()> Counts{};
  unsigned long long Count = 0;
  double Sum = 0;
};

struct TRegistry {
  std::mutex Mutex;
  std::map<std::string, std::pair<std::string, std::string>> Help;  // name -> (type, help)
  std::map<std::string, std::map<std::string, double>> Counters;
  std::map<std::string, std::map<std::string, THistogram>> Histograms;
  // The gauges have a lock of their own, held while they are read: their sources take locks of
  // their own (the session table, the pool) that a thread counting now may hold, and an owner
  // removing its source waits for a scrape that is reading it.
  std::mutex GaugeMutex;
  std::map<std::string, std::map<const void*, TIWGaugeSource>> Gauges;
};

TRegistry& Registry() {
  static TRegistry* r = new TRegistry;  // never destroyed: counted from threads ending late
  return *r;
}

std::string Number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// `{a="1"}` + `le="0.5"` -> `{a="1",le="0.5"}`.
std::string WithLabel(const std::string& labels, const std::string& extra) {
  if (labels.empty()) return "{" + extra + "}";
  return labels.substr(0, labels.size() - 1) + "," + extra + "}";
}

void Header(std::string& out, const TRegistry& r, const std::string& name,
            const char* defaultType) {
  auto it = r.Help.find(name);
  if (it != r.Help.end()) {
    out += "# HELP " + name + " " + it->second.second + "\n";
    out += "# TYPE " + name + " " + it->second.first + "\n";
  } else {
    out += "# TYPE " + name + " " + defaultType + "\n";
  }
}

}  // namespace

std::string IWMetricLabels(std::initializer_list<std::pair<std::string_view, std::string_view>> l) {
  if (l.size() == 0) return {};
  std::string out = "{";
  for (const auto& [k, v] : l) {
    if (out.size() > 1) out += ',';
    out.append(k);
    out += "=\"";
    for (char c : v) {
      if (c == '\\')
        out += "\\\\";
      else if (c == '"')
        out += "\\\"";
      else if (c == '\n')
        out += "\\n";
      else
        out += c;
    }
    out += '"';
  }
  return out + "}";
}

void IWDescribeMetric(const std::string& name, const std::string& type, const std::string& help) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  r.Help[name] = {type, help};
}

void IWCountMetric(const std::string& name, const std::string& labels, double by) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  r.Counters[name][labels] += by;
}

void IWObserveMetric(const std::string& name, const std::string& labels, double seconds) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  THistogram& h = r.Histograms[name][labels];
  for (std::size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) ++h.Counts[i];
  ++h.Count;
  h.Sum += seconds;
}

void IWGaugeMetric(const std::string& name, const void* owner, TIWGaugeSource source) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.GaugeMutex);
  if (source)
    r.Gauges[name][owner] = std::move(source);
  else if (auto it = r.Gauges.find(name); it != r.Gauges.end()) {
    it->second.erase(owner);
    if (it->second.empty()) r.Gauges.erase(it);
  }
}

double IWMetricValue(const std::string& name, const std::string& labels) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  auto it = r.Counters.find(name);
  if (it == r.Counters.end()) return 0;
  auto v = it->second.find(labels);
  return v == it->second.end() ? 0 : v->second;
}

std::string IWMetricsText() {
  TRegistry& r = Registry();
  std::string out;
  {
    std::lock_guard lock(r.Mutex);
    for (const auto& [name, series] : r.Counters) {
      Header(out, r, name, "counter");
      for (const auto& [labels, v] : series) out += name + labels + " " + Number(v) + "\n";
    }
    for (const auto& [name, series] : r.Histograms) {
      Header(out, r, name, "histogram");
      for (const auto& [labels, h] : series) {
        for (std::size_t i = 0; i < kBuckets.size(); ++i)
          out += name + "_bucket" + WithLabel(labels, "le=\"" + Number(kBuckets[i]) + "\"") + " " +
                 std::to_string(h.Counts[i]) + "\n";
        out += name + "_bucket" + WithLabel(labels, "le=\"+Inf\"") + " " + std::to_string(h.Count) +
               "\n";
        out += name + "_sum" + labels + " " + Number(h.Sum) + "\n";
        out += name + "_count" + labels + " " + std::to_string(h.Count) + "\n";
      }
    }
  }
  std::lock_guard gaugeLock(r.GaugeMutex);
  for (const auto& [name, sources] : r.Gauges) {
    std::map<std::string, double> sum;
    for (const auto& [owner, source] : sources)
      for (const auto& [labels, v] : source()) sum[labels] += v;
    {
      std::lock_guard lock(r.Mutex);
      Header(out, r, name, "gauge");
    }
    for (const auto& [labels, v] : sum) out += name + labels + " " + Number(v) + "\n";
  }
  return out;
}
