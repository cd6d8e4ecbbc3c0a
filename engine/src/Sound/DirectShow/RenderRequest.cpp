/*
 * Numbers named render requests in asking order.
 */
#include "Sound/DirectShow/RenderRequest.h"

#include <atomic>
#include <utility>

namespace
{
std::atomic<std::uint64_t> g_asked{0};
}

// The first gets 1, above a default request's 0.
CRenderRequest::CRenderRequest(std::string name) : file(std::move(name)), asked(++g_asked) {}
