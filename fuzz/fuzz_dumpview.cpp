// fuzz_dumpview - dumpview's decoder on the bytes of a dump file.
//
// Input: the content of a dump file. Standard output goes to /dev/null.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dumpview_lib.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A copy of exactly the input's length: a read past the file's end is caught.
    const std::vector<std::uint8_t> file(data, data + size);
    const int status = dumpview::run_memory(file);
    dumpview::finish_output();
    // From memory the decoder can only reach the end or stop on damage.
    fuzz::check(status == dumpview::exit_end_of_file || status == dumpview::exit_damaged);
    return 0;
}
