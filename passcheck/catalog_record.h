// catalog_record.h - a checked pass as the station's catalogue records it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalog.h"
#include "check.h"

namespace passcheck {

// A reporter that takes each file's size and SHA-256 as the files are
// checked; at the end, record() is the pass: the request and the run's end
// from the run log, the first and last record times, per APID the counts,
// the losses with the record times around them (from the packet list, when
// given), dumps, groups and files.
class CatalogRecorder final : public Reporter {
public:
    explicit CatalogRecorder(const Settings &settings) : settings_(settings) {}
    void file(const FileResult &f) override;
    void finish(const Summary &s) override;
    const zakcat::PassRecord &record() const { return record_; }

private:
    const Settings &settings_;
    std::vector<zakcat::FileEntry> files_;
    zakcat::PassRecord record_;
};

// SHA-256 of a file's bytes as 64 hexadecimal digits, or "" when it cannot
// be read.
std::string sha256_of_file(const std::string &path);

} // namespace passcheck
