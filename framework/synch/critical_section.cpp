#include "framework/synch/critical_section.h"

namespace synch {

CCriticalSection::CCriticalSection()
{
    ::InitializeCriticalSection(&section_);
}

CCriticalSection::~CCriticalSection()
{
    ::DeleteCriticalSection(&section_);
}

void CCriticalSection::lock()
{
    ::EnterCriticalSection(&section_);
}

void CCriticalSection::unlock()
{
    ::LeaveCriticalSection(&section_);
}

void CCriticalSection::Lock()
{
    ::EnterCriticalSection(&section_);
}

void CCriticalSection::Unlock()
{
    ::LeaveCriticalSection(&section_);
}

}  // namespace synch
