/*
 * Builds the XML document of one tile template and lets a caller fill it. A constant table gives
 * each template number its name and its counts of text and image elements; the lookups read it,
 * and so does the constructor, which creates every element up front and keeps a pointer to each.
 * The setters only index those pointers, so no text or image element is added later, and the
 * printed document shows whatever has been filled in by then.
 */
#include "platform/shell/tile_xml.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace {

struct TemplateInfo {
    const char* name;
    int8_t texts;
    int8_t images;
};

// A row's position is its template number, so rows must not be reordered: row 0 is tileSquareImage
// and row 10 is tileWideImage. One row too many fails to compile, but one too few would leave a
// null name at the end, which the name search would hand to strcmp.
constexpr TemplateInfo kTemplates[kTileTemplateCount] = {
    {"tileSquareImage", 0, 1},
    {"tileSquareBlock", 2, 0},
    {"tileSquareText01", 4, 0},
    {"tileSquareText02", 2, 0},
    {"tileSquareText03", 4, 0},
    {"tileSquareText04", 1, 0},
    {"tileSquarePeekImageAndText01", 4, 1},
    {"tileSquarePeekImageAndText02", 2, 1},
    {"tileSquarePeekImageAndText03", 4, 1},
    {"tileSquarePeekImageAndText04", 1, 1},
    {"tileWideImage", 0, 1},
    {"tileWideImageCollection", 0, 5},
    {"tileWideImageAndText01", 1, 1},
    {"tileWideImageAndText02", 2, 1},
    {"tileWideBlockAndText01", 6, 0},
    {"tileWideBlockAndText02", 3, 0},
    {"tileWidePeekImageCollection01", 2, 5},
    {"tileWidePeekImageCollection02", 5, 5},
    {"tileWidePeekImageCollection03", 1, 5},
    {"tileWidePeekImageCollection04", 1, 5},
    {"tileWidePeekImageCollection05", 2, 6},
    {"tileWidePeekImageCollection06", 1, 6},
    {"tileWidePeekImageAndText01", 1, 1},
    {"tileWidePeekImageAndText02", 5, 1},
    {"tileWidePeekImage01", 2, 1},
    {"tileWidePeekImage02", 5, 1},
    {"tileWidePeekImage03", 1, 1},
    {"tileWidePeekImage04", 1, 1},
    {"tileWidePeekImage05", 2, 2},
    {"tileWidePeekImage06", 1, 2},
    {"tileWideSmallImageAndText01", 1, 1},
    {"tileWideSmallImageAndText02", 5, 1},
    {"tileWideSmallImageAndText03", 1, 1},
    {"tileWideSmallImageAndText04", 2, 1},
    {"tileWideSmallImageAndText05", 2, 1},
    {"tileWideText01", 5, 0},
    {"tileWideText02", 9, 0},
    {"tileWideText03", 3, 0},
    {"tileWideText04", 1, 0},
    {"tileWideText05", 5, 0},
    {"tileWideText06", 10, 0},
    {"tileWideText07", 9, 0},
    {"tileWideText08", 10, 0},
    {"tileWideText09", 2, 0},
    {"tileWideText10", 9, 0},
    {"tileWideText11", 10, 0},
};

bool Valid(int32_t type) { return type >= 0 && type < kTileTemplateCount; }

} // namespace

const char* TileTemplate_Name(int32_t type) { return Valid(type) ? kTemplates[type].name : nullptr; }

int32_t TileTemplate_FromName(const char* name)
{
    // Null gets the same answer as an unknown name. Since 0 is also the number of tileSquareImage,
    // the result alone does not tell a match from a miss.
    if (name == nullptr) return 0;
    for (int32_t i = 0; i < kTileTemplateCount; ++i)
        if (std::strcmp(kTemplates[i].name, name) == 0) return i;
    return 0;
}

int32_t TileTemplate_TextCount(int32_t type) { return Valid(type) ? kTemplates[type].texts : 0; }
int32_t TileTemplate_ImageCount(int32_t type) { return Valid(type) ? kTemplates[type].images : 0; }

// The XML document owns the elements; the two vectors only borrow them, in id order, so entry 0 is
// the element with id 1. Clearing the document would leave them dangling.
struct TileXml::Document {
    tinyxml2::XMLDocument xml;
    std::vector<tinyxml2::XMLElement*> texts;
    std::vector<tinyxml2::XMLElement*> images;
};

TileXml::TileXml(int32_t type) : m_document(std::make_unique<Document>())
{
    // Must come before the table is indexed below, as the number is not checked again.
    if (!Valid(type)) type = 0;
    tinyxml2::XMLDocument& xml = m_document->xml;
    tinyxml2::XMLElement* tile = xml.NewElement("tile");
    xml.InsertEndChild(tile);
    tinyxml2::XMLElement* visual = tile->InsertNewChildElement("visual");
    tinyxml2::XMLElement* binding = visual->InsertNewChildElement("binding");
    // The binding names its template as the platform does, capitalised.
    std::string bindingName = kTemplates[type].name;
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    // tileWideText01 becomes TileWideText01.
    bindingName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(bindingName[0])));
    binding->SetAttribute("template", bindingName.c_str());
    // Images go in before texts, and each kind counts its ids from 1: tileWidePeekImage05 holds
    // images 1 and 2, then texts 1 and 2.
    for (int32_t i = 0; i < kTemplates[type].images; ++i) {
        tinyxml2::XMLElement* image = binding->InsertNewChildElement("image");
        image->SetAttribute("id", i + 1);
        image->SetAttribute("src", "");
        m_document->images.push_back(image);
    }
    for (int32_t i = 0; i < kTemplates[type].texts; ++i) {
        tinyxml2::XMLElement* text = binding->InsertNewChildElement("text");
        text->SetAttribute("id", i + 1);
        m_document->texts.push_back(text);
    }
}

// Defaulted here rather than in the header because the unique_ptr can delete a Document only where
// that type is complete.
TileXml::~TileXml() = default;

bool TileXml::SetText(int32_t index, const std::string& text)
{
    if (index < 0 || index >= static_cast<int32_t>(m_document->texts.size())) return false;
    // A second call for the same index replaces the earlier text. The printer escapes characters
    // such as & and <, so callers pass plain text.
    m_document->texts[static_cast<size_t>(index)]->SetText(text.c_str());
    return true;
}

bool TileXml::SetImageSource(int32_t index, const std::string& source)
{
    if (index < 0 || index >= static_cast<int32_t>(m_document->images.size())) return false;
    m_document->images[static_cast<size_t>(index)]->SetAttribute("src", source.c_str());
    return true;
}

std::string TileXml::Text() const
{
    // The second argument selects compact output, which leaves out line breaks and indentation.
    tinyxml2::XMLPrinter printer(nullptr, true);
    m_document->xml.Print(&printer);
    // CStrSize counts the terminating null, so one is taken off; the test keeps a size of 0 from
    // turning into a huge length.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}
