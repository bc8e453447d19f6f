#pragma once
// The tile templates and their XML documents. A template is a small
// document, <tile><visual><binding template="..."> with its "image" and
// "text" elements, each kind numbered from 1; a notification fills the
// elements of one template and hands the document's text to a tile's
// updater.
//
// Each template has a fixed number of "text" and "image" elements
// (TileTemplate_TextCount, TileTemplate_ImageCount); a notification cannot
// fill more than its template holds.

#include <cstdint>
#include <memory>
#include <string>

// The 46 templates, numbered 0 ("tileSquareImage") to 45 ("tileWideText11").
constexpr int32_t kTileTemplateCount = 46;

// The template's name as games write it (a lower-case first letter); null
// outside 0..45.
const char* TileTemplate_Name(int32_t type);
// The template of a name: an exact, case-sensitive match; 0 for any other
// name.
int32_t TileTemplate_FromName(const char* name);
// How many "text" and "image" elements the template holds (0 outside
// 0..45). The counts, by template:
//   square: Image 0/1, Block 2/0, Text01 4/0, Text02 2/0, Text03 4/0,
//   Text04 1/0, PeekImageAndText01 4/1, 02 2/1, 03 4/1, 04 1/1;
//   wide: Image 0/1, ImageCollection 0/5, ImageAndText01 1/1, 02 2/1,
//   BlockAndText01 6/0, 02 3/0, PeekImageCollection01 2/5, 02 5/5, 03 1/5,
//   04 1/5, 05 2/6, 06 1/6, PeekImageAndText01 1/1, 02 5/1, PeekImage01 2/1,
//   02 5/1, 03 1/1, 04 1/1, 05 2/2, 06 1/2, SmallImageAndText01 1/1,
//   02 5/1, 03 1/1, 04 2/1, 05 2/1, Text01 5, 02 9, 03 3, 04 1, 05 5,
//   06 10, 07 9, 08 10, 09 2, 10 9, 11 10 (texts only).
int32_t TileTemplate_TextCount(int32_t type);
int32_t TileTemplate_ImageCount(int32_t type);

// One template's document being filled.
class TileXml {
public:
    // The empty document of the template (type outside 0..45: template 0).
    explicit TileXml(int32_t type);
    ~TileXml();
    TileXml(const TileXml&) = delete;
    TileXml& operator=(const TileXml&) = delete;

    // The inner text of the text element at index (from 0); false when the
    // template has no such element.
    bool SetText(int32_t index, const std::string& text);
    // The "src" attribute of the image element at index (from 0); false
    // when the template has no such element.
    bool SetImageSource(int32_t index, const std::string& source);
    // The document's text, without line breaks.
    std::string Text() const;

private:
    struct Document;
    std::unique_ptr<Document> m_document;
};
