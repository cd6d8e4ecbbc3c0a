#include "Returns.h"

#include "MarkReader.h"
#include "Silence.h"

namespace MusicListen
{
namespace
{
// Sound this close after the recording went on was there as it did.
constexpr double kAtResumption = 0.05;
}

bool Return::MusicAtResumption() const
{
    return after && outage.resumed >= 0.0 && wentOnAt - outage.resumed < kAtResumption;
}

std::vector<Return> FindReturns(const std::vector<Play>& plays, const std::vector<Outage>& outages,
                                const std::vector<float>& samples)
{
    std::vector<std::pair<const ListEntry*, const Segment*>> heard;
    for (const Play& play : plays)
        for (const Segment& segment : play.segments)
            heard.emplace_back(play.entry, &segment);
    std::vector<Return> returns;
    for (const Outage& outage : outages)
    {
        Return back{outage};
        // What the old server played until it was gone may reach a little
        // past the moment it was told to end.
        std::size_t next = 0;
        for (std::size_t i = 0; i < heard.size() && heard[i].second->begin < outage.stop; ++i)
        {
            back.before = heard[i].first;
            back.heardTo = heard[i].second->To();
            next = i + 1;
        }
        if (next < heard.size())
        {
            back.after = heard[next].first;
            back.wentOnFrom = heard[next].second->From();
            back.wentOnAt = heard[next].second->begin;
        }
        for (auto at = static_cast<std::ptrdiff_t>(outage.Answered() * kSampleRate);
             at < static_cast<std::ptrdiff_t>(samples.size()); ++at)
            if (!IsQuietAt(samples, at))
            {
                back.firstSoundAt = static_cast<double>(at) / kSampleRate;
                break;
            }
        returns.push_back(back);
    }
    return returns;
}
}
