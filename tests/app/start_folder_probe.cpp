// Loaded by nothing but a program that follows a libtool archive planted in the folder it was
// started from (tst_start_folder): it says so on stderr as it is loaded.
#include <cstdio>

namespace {

struct Announce
{
    Announce() { std::fputs("FOREIGN_LIBRARY_RAN\n", stderr); }
} announce;

} // namespace
