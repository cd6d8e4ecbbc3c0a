#pragma once

#include <cstdint>
#include <string>

// A file (UTF-8) the spare host is asked to render ahead, stamped with the
// order it was asked in. The frames ask for one on a change of track
// (CHostPool::Prepare), and fix one for the return of the sound device
// while it is away (CHostRenewal); the renewal may come after either, so of
// two the one asked later holds.
struct CRenderRequest
{
    CRenderRequest() = default;  // none: asked before any other
    // Asked now, whatever thread asks.
    explicit CRenderRequest(std::string name);

    bool IsNewerThan(const CRenderRequest& other) const { return asked > other.asked; }

    std::string file;
    std::uint64_t asked = 0;
};
