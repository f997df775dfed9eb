#include "reports.h"
namespace passcheck {
std::unique_ptr<Reporter> html_reporter(std::FILE *) { return nullptr; }
}
