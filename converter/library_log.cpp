/*
 * Provides one process-wide log section. Its detail lines pass only at level 1 or more, and the
 * one-argument form indents by the calling thread's indent.
 */
#include "converter/library_log.h"

CLibraryLog& CLibraryLog::Instance()
{
    static CLibraryLog log;
    return log;
}

void CLibraryLog::Detail(unsigned indent, const std::string& text)
{
    if (Level() >= 1)
        log_section_t::Detail(indent, text);
}

void CLibraryLog::Detail(const std::string& text)
{
    // Checking the level here skips working out the thread indent while details are off.
    if (Level() >= 1)
        Detail(logging::GetThreadIndent(ThreadIndent()), text);
}
