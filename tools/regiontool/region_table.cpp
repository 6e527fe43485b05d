/*
 * Turns a list of regions into CSV text and reads each region's colour back from such a table. The
 * writer numbers rows by their place in the list; the reader uses that number as an index, so rows
 * may come in another order and regions may be absent. Reading stops at the first bad row and
 * returns it with its line number. The colours taken before it stay in the output, so the output
 * is complete only when no error is returned.
 */
#include "region_table.h"

#include <fstream>
#include <sstream>
#include <unordered_map>

#include "colours.h"
#include "maskmap/colour_words.h"
#include "numbers.h"
#include "thousands.h"

namespace {

const char* const HEADER = "region,colour,x,y,width,height,pixels";

}  // namespace

std::string regionTableText(const std::vector<MaskRegion>& regions) {
    std::ostringstream out;
    out << HEADER << '\n';
    for (std::size_t n = 0; n < regions.size(); ++n) {
        const MaskRegion& r = regions[n];
        out << n << ',' << colourText(r.colour) << ',' << r.left << ',' << r.top << ',' << r.width << ',' << r.height
            << ',' << r.pixels << '\n';
    }
    return out.str();
}

std::optional<std::string> readRegionColours(const std::filesystem::path& path, std::size_t regionCount,
                                             const std::optional<Rgba>& background,
                                             std::vector<std::optional<Rgba>>& colours) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return path.string() + ": cannot be opened for reading";
    colours.assign(regionCount, std::nullopt);
    // The region that first took each colour, keyed by the colour as one word, so that a repeat
    // can name both regions.
    std::unordered_map<std::uint32_t, std::size_t> regionOfColour;
    std::size_t lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto problem = [&](const std::string& what) {
            return path.string() + ":" + std::to_string(lineNumber) + ": " + what;
        };
        if (lineNumber == 1) {
            if (line.rfind("region,colour", 0) != 0)
                return problem("not a region table: the header does not begin with 'region,colour'");
            continue;
        }
        if (line.empty()) continue;
        const auto comma = line.find(',');
        const auto end = line.find(',', comma == std::string::npos ? comma : comma + 1);
        if (comma == std::string::npos) return problem("expected 'region,colour,...', got '" + line + "'");
        // In "3,#ff0000,10" the commas are at 1 and 9, which gives "3" and the seven characters
        // "#ff0000". With no second comma `end` is npos, and substr takes the rest of the line.
        const std::string numberText = line.substr(0, comma), colourField = line.substr(comma + 1, end - comma - 1);
        const auto number = parseUnsigned(numberText);
        if (!number) return problem("region '" + numberText + "' is not a whole number");
        if (*number >= regionCount)
            return problem("region " + numberText + " is not in the region list (" +
                           counted(regionCount, "region", "regions") + ")");
        const auto colour = parseColour(colourField, true);
        if (!colour) return problem("colour '" + colourField + "' is not #rrggbb or #rrggbbaa");
        if (colours[*number]) return problem("region " + numberText + " has a second row");
        if ((*colour)[3] == 0) return problem("region " + numberText + "'s colour " + colourField + " is transparent");
        if (background && *colour == *background)
            return problem("region " + numberText + "'s colour " + colourField + " is the --background colour");
        const auto [other, fresh] = regionOfColour.emplace(colourWord(*colour), *number);
        if (!fresh)
            return problem("region " + numberText + " has the colour " + colourField + " of region " +
                           std::to_string(other->second));
        colours[*number] = colour;
    }
    // getline ends the loop alike at the end of the file and on a failed read; only bad() tells
    // them apart.
    if (in.bad()) return path.string() + ": read error";
    if (lineNumber == 0) return path.string() + ": empty, not a region table";
    return std::nullopt;
}
