#pragma once
// The allocator settings the server runs with, which glibc takes only from the
// environment at process start.

namespace kiv::lsp {

// The heap of a fresh process is faulted in 4 KiB at a time as an analysis fills
// it, and with the allocator's defaults it is grown in small steps and handed back
// when freed: the first analysis of a large document took several times as long as
// the same analysis once warm. Huge pages, a heap grown and kept in steps of 32 MiB,
// make the first as quick as the next ones; blocks up to 32 MiB come from that heap
// rather than from mappings of their own. glibc takes these settings only from the
// environment at process start, so a process that serves (the server, or a
// benchmark that runs one inside it) sets them and executes itself again, once. Settings of the allocator that the user
// chose are left as they are, and any of them (say, under a profiler whose children run natively) keeps the process.
void restart_with_allocator_settings(char** argv);

// The settings themselves, as `GLIBC_TUNABLES` holds them: a process started
// with them in its environment (a benchmark's child) is not executed again.
const char* allocator_tunables();

}  // namespace kiv::lsp
