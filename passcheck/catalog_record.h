// catalog_record.h - a checked pass as the station's catalogue records it.
#pragma once

#include <string>
#include <vector>

#include "catalog.h"
#include "check.h"

namespace passcheck {

// A reporter that takes each file's size and SHA-256 (taken as the file was
// checked) as the files come; at the end, record() is the pass as the
// account has it: the request and the run's end from the run log, the first
// and last record times, per APID the counts, every loss with the held
// packets around it, where a run that ended before the pass left off,
// dumps, groups and files.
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

} // namespace passcheck
