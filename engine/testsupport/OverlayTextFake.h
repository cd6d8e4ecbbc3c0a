#pragma once

#include "Graphics/Text/OverlayText.h"

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// A text batch that records what it is given. Every character is 10 pixels
// wide at scale 1 and the line height is 20, so widths and rows are easy to
// compute by hand.
class FakeOverlayText final : public IOverlayText
{
public:
    static constexpr int kCharWidth = 10;
    static constexpr int kLineHeight = 20;

    struct Item
    {
        std::string text;
        D3DXVECTOR2 position;
        D3DXCOLOR colour;
        float scale;
    };

    int32_t AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour,
                    float scale) override
    {
        items.push_back({text, position, colour, scale});
        return static_cast<int32_t>(MeasureText(text.c_str(), scale));
    }
    void AddTextAligned(const char* text, const D3DXVECTOR2& position, const D3DXVECTOR2& align,
                        const D3DXCOLOR& colour, float scale) override
    {
        const float width = MeasureText(text, scale);
        AddText(text, D3DXVECTOR2(position.x - width * align.x, position.y - kLineHeight * scale * align.y), colour,
                scale);
    }
    float MeasureText(const char* text, float scale) override
    {
        return static_cast<float>(std::string(text).size() * kCharWidth) * scale;
    }
    int32_t GetLineHeight() const override { return kLineHeight; }
    void Draw() override
    {
        ++draws;
        drawnItems.push_back(items);
    }
    void Clear() override { items.clear(); }

    std::vector<Item> items;
    int draws = 0;
    // What each Draw saw.
    std::vector<std::vector<Item>> drawnItems;
};

// Makes fake batches and remembers them; loads the fonts named in `available`
// (a resource as "resource:NAME").
class FakeOverlayTextFactory final : public IOverlayTextFactory
{
public:
    struct Shared
    {
        std::vector<std::string> loadAttempts;
        std::vector<FakeOverlayText*> batches;
        std::vector<bool> pointFiltering;
    };

    FakeOverlayTextFactory(std::shared_ptr<Shared> shared, std::set<std::string> available)
        : m_shared(std::move(shared)), m_available(std::move(available))
    {
    }

    bool LoadFont(const char* fileName) override
    {
        m_shared->loadAttempts.push_back(fileName);
        return m_available.count(fileName) != 0;
    }
    bool LoadFontResource(const char* resourceName) override
    {
        return LoadFont((std::string("resource:") + resourceName).c_str());
    }
    std::unique_ptr<IOverlayText> CreateBatch(bool pointFiltering) override
    {
        auto batch = std::make_unique<FakeOverlayText>();
        m_shared->batches.push_back(batch.get());
        m_shared->pointFiltering.push_back(pointFiltering);
        return batch;
    }

private:
    std::shared_ptr<Shared> m_shared;
    std::set<std::string> m_available;
};

// Readable failure messages for the vector and colour types the fakes record.
inline void PrintTo(const D3DXVECTOR2& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}
inline void PrintTo(const D3DXCOLOR& c, std::ostream* os)
{
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
