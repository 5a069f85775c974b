// The PDF device: cairo's PDF surface draws each line of the report as one run
// of text in DejaVu Sans Mono (found through fontconfig, embedded as a subset),
// scaled so that one character takes exactly one column of the report's pitch.
// The page block (the widest line by the page length) is centred on A4.
#include "pdf_output.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/run_context.h"
#include "config/translate.h"
#include "messages.h"
#include "output_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "text/text.h"

namespace korvidan {

namespace {

constexpr double A4Width = 595.2756;   // 210 mm in points
constexpr double A4Height = 841.8898;  // 297 mm in points
constexpr double PointsPerInch = 72.0;
constexpr double LineHeight = PointsPerInch / 6;  // 6 lines per inch
constexpr int32_t FormLines = 66;                 // an 11-inch form, when the report sets none
constexpr int16_t ElitePitch = 12;
const char* const FontFamily = "DejaVu Sans Mono";

int32_t ColumnsAt(int16_t charactersPerInch) {
    return static_cast<int32_t>(A4Width / (PointsPerInch / charactersPerInch));
}
constexpr int32_t LinesOnA4 = static_cast<int32_t>(A4Height / LineHeight);

// The text of a problem: a translated message with the details between its parts.
std::string Located(int pageNumber, int lineNumber) {
    std::string text = Translate("p\x85gina ") + std::to_string(pageNumber);  // pàgina
    if (lineNumber > 0)
        text += ", " + Translate("l\xA1nia ") + std::to_string(lineNumber);  // línia
    return text;
}

// Where the report's lines stand on A4: the pitch, the font's scale and the margins.
struct PageLayout {
    int16_t charactersPerInch = 10;
    double left = 0;
    double top = 0;
};

// Lays the report out on A4: the report's pitch, or elite where only elite fits
// the widest line; false with the problem when no pitch or no page holds it.
bool LayOutOnA4(const PrintDocument& document, PageLayout& layout, std::string& problem) {
    std::size_t widest = 0;
    int widestPage = 0;
    int widestLine = 0;
    int32_t lines = document.pageLength > 0 ? document.pageLength : FormLines;
    for (std::size_t page = 0; page < document.pages.size(); ++page) {
        const std::vector<std::string>& text = document.pages[page];
        if (document.pageLength > LinesOnA4 || static_cast<int32_t>(text.size()) > LinesOnA4) {
            problem = Translate(
                          "Una p\x85gina de l'informe \x82s massa llarga per a un full A4 "
                          "(70 l\xA1nies a 6 per polzada): ") +  // pàgina, és, línies
                      Located(static_cast<int>(page) + 1, 0);
            return false;
        }
        lines = std::max(lines, static_cast<int32_t>(text.size()));
        for (std::size_t line = 0; line < text.size(); ++line) {
            const std::size_t width = TrimRightBlanks(text[line]).size();
            if (width > widest) {
                widest = width;
                widestPage = static_cast<int>(page) + 1;
                widestLine = static_cast<int>(line) + 1;
            }
        }
    }
    layout.charactersPerInch = document.charactersPerInch;
    if (static_cast<int32_t>(widest) > ColumnsAt(layout.charactersPerInch))
        layout.charactersPerInch = ElitePitch;
    if (static_cast<int32_t>(widest) > ColumnsAt(layout.charactersPerInch)) {
        problem = Translate(
                      "Una l\xA1nia de l'informe \x82s massa ampla per a un full A4 "
                      "(99 car\x85"
                      "cters a 12 per polzada): ") +  // línia, és, caràcters
                  Located(widestPage, widestLine);
        return false;
    }
    const double columnWidth = PointsPerInch / layout.charactersPerInch;
    layout.left = (A4Width - static_cast<double>(widest) * columnWidth) / 2;
    layout.top = (A4Height - lines * LineHeight) / 2;
    return true;
}

// The monospaced font, or null when fontconfig finds no DejaVu Sans Mono (it
// would otherwise hand over another family, with other widths and glyphs).
cairo_font_face_t* MonospacedFont() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(FontFamily));
    if (!pattern) return nullptr;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    FcChar8* family = nullptr;
    cairo_font_face_t* face = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        std::strcmp(reinterpret_cast<const char*>(family), FontFamily) == 0)
        face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    return face;
}

// Gives back what cairo and fontconfig keep between documents (font caches, the
// font configuration) once a document is done, so a run ends holding nothing.
struct FontLibraries {
    FontLibraries() = default;
    FontLibraries(const FontLibraries&) = delete;
    FontLibraries& operator=(const FontLibraries&) = delete;
    ~FontLibraries() {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

// Draws every page; the status of the finished document.
cairo_status_t DrawDocument(std::FILE* file, const PrintDocument& document,
                            const PageLayout& layout, cairo_font_face_t* font) {
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(WriteToFile, file, A4Width, A4Height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE,
                                   Cp850ToUtf8(ReportTitle(document)).c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR,
                                   Cp850ToUtf8(TrimBlanks(RunContext.organisationName)).c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "qorprint");
    cairo_t* cr = cairo_create(surface);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_font_face(cr, font);

    // One character exactly one column wide; the same scale upwards keeps its shape.
    cairo_set_font_size(cr, 1000);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "0", &extents);
    const double columnWidth = PointsPerInch / layout.charactersPerInch;
    const double size = extents.x_advance > 0 ? 1000 * columnWidth / extents.x_advance : 12;
    cairo_set_font_size(cr, size);
    cairo_font_extents_t metrics;
    cairo_font_extents(cr, &metrics);
    // The baseline sits where the glyphs' ascent and descent centre them on the line.
    const double baseline = (LineHeight + metrics.ascent - metrics.descent) / 2;

    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const std::vector<std::string>& page : document.pages) {
        for (std::size_t line = 0; line < page.size(); ++line) {
            const std::string text = TrimRightBlanks(page[line]);
            if (text.empty()) continue;
            cairo_move_to(cr, layout.left,
                          layout.top + static_cast<double>(line) * LineHeight + baseline);
            cairo_show_text(cr, Cp850ToUtf8(text).c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    return status;
}

}  // namespace

bool WritePdf(const std::string& path, const PrintDocument& document, std::string& problem) {
    PageLayout layout;
    if (!LayOutOnA4(document, layout, problem)) return false;

    const FontLibraries libraries;  // released after the font below
    std::unique_ptr<cairo_font_face_t, decltype(&cairo_font_face_destroy)> font(
        MonospacedFont(), cairo_font_face_destroy);
    if (!font) {
        problem = Translate("No es troba la lletra DejaVu Sans Mono (paquet fonts-dejavu-core).");
        return false;
    }

    return WriteOutputFile(
        path,
        [&](std::FILE* file) {
            const cairo_status_t status = DrawDocument(file, document, layout, font.get());
            if (status != CAIRO_STATUS_SUCCESS && status != CAIRO_STATUS_WRITE_ERROR)
                problem = Translate("No es pot crear el document PDF ") + ShownPath(path) + ": " +
                          cairo_status_to_string(status);
            return status == CAIRO_STATUS_SUCCESS;
        },
        problem);
}

bool PrintToPdf(const std::string& path, const PrintDocument& document) {
    std::string problem;
    if (WritePdf(path, document, problem)) return true;
    ReportText(problem);
    return false;
}

}  // namespace korvidan
