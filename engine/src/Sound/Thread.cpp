#include "Sound/Thread.h"

CThreadT::~CThreadT()
{
    if (m_thread)
        CloseHandle(m_thread);
}
