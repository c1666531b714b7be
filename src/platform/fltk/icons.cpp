// Linux window: the program's icon and the message boxes' icons, drawn rather than shipped.
#include "platform/fltk/icons.h"

#include <FL/fl_draw.H>

#include <cmath>
#include <vector>

#include "platform/shared/text_fit.h"

namespace kestrune::fltk {

namespace {
// The pixels of the icon must outlive every window that shows it.
std::vector<unsigned char> IconPixels;
}  // namespace

// Every call paints into the one shared IconPixels buffer, and the image returned only points at
// it. A second call therefore repaints the pixels that an earlier image still shows.
std::unique_ptr<Fl_RGB_Image> MakeAppIcon() {
    constexpr int Size = 32;
    // Zero alpha leaves each pixel that Put doesn't touch transparent.
    IconPixels.assign(Size * Size * 4, 0);
    auto Put = [&](int X, int Y, unsigned char R, unsigned char G, unsigned char B) {
        unsigned char* P = &IconPixels[static_cast<std::size_t>((Y * Size + X) * 4)];
        P[0] = R, P[1] = G, P[2] = B, P[3] = 255;
    };
    for (int Y = 0; Y < Size; ++Y) {
        for (int X = 0; X < Size; ++X) {
            // Dx runs from -1 to 1 across the drum, so with centre 15.5 and radius 12 it covers
            // columns 4 to 27.
            double Dx = (X - 15.5) / 12.0;
            // The drum: a body between two ellipses, the top lighter.
            double Top = 9 + 4 * std::sqrt(std::max(0.0, 1 - Dx * Dx));
            // Outside the drum 1 - Dx * Dx is negative, and the clamp keeps sqrt from giving NaN.
            // In column 15 the rim starts at about 5.004, the light top ends at 12.997 and the
            // body at 30.997, so rows 6 to 12 are light and 13 to 30 dark.
            double Bottom = 27 + 4 * std::sqrt(std::max(0.0, 1 - Dx * Dx));
            double TopRim = 9 - 4 * std::sqrt(std::max(0.0, 1 - Dx * Dx));
            if (std::fabs(Dx) <= 1 && Y >= TopRim && Y <= Bottom) {
                if (Y <= Top) Put(X, Y, 90, 140, 230);
                else Put(X, Y, 20, 60, 170);
            }
            // The arrow, down into the drum.
            bool Shaft = X >= 14 && X <= 17 && Y >= 2 && Y <= 14;
            // Doubling X keeps the head symmetric about 15.5 in whole numbers: row 14 spans
            // columns 8 to 23, row 21 only 15 and 16, and row 22 none. Painted after the drum, the
            // arrow covers it.
            bool Head = Y >= 14 && Y <= 22 && std::abs(X * 2 - 31) <= (22 - Y) * 2;
            if (Shaft || Head) Put(X, Y, 30, 170, 60);
        }
    }
    return std::make_unique<Fl_RGB_Image>(IconPixels.data(), Size, Size, 4);
}

std::unique_ptr<Fl_RGB_Image> MakeFolderIcon(bool Open, int Size) {
    // Each image keeps its pixels for the life of the program, as the list shows them.
    static std::vector<std::vector<unsigned char>> Store;
    // When Store grows, the inner vectors are moved and their heap buffers stay put, so the
    // pointers held by earlier images remain valid. Nothing is ever removed, so each call costs
    // memory until the program ends.
    Store.emplace_back(static_cast<std::size_t>(Size * Size * 4), 0);
    std::vector<unsigned char>& Pixels = Store.back();
    auto Put = [&](int X, int Y, unsigned char R, unsigned char G, unsigned char B) {
        unsigned char* P = &Pixels[static_cast<std::size_t>((Y * Size + X) * 4)];
        P[0] = R, P[1] = G, P[2] = B, P[3] = 255;
    };
    // For Size 16 this gives Top 4, Bottom 13 and Tab 8, with the tab itself starting at row 2.
    const int Top = Size / 4, Bottom = Size - Size / 8 - 1, Tab = Size / 2;
    for (int Y = Top - Size / 8; Y <= Bottom; ++Y) {
        for (int X = 1; X < Size - 1; ++X) {
            bool InTab = Y < Top && X < Tab;
            if (Y < Top && !InTab) continue;
            bool Edge = Y == Top - Size / 8 || Y == Bottom || X == 1 || X == Size - 2 || (Y == Top && X >= Tab);
            if (Edge) Put(X, Y, 150, 110, 20);
            else Put(X, Y, 240, 200, 80);
        }
    }
    if (Open) {
        // The open folder's front leans back, showing the inside.
        for (int Y = Top + Size / 4; Y < Bottom; ++Y) {
            // The lower the row, the further left the front begins: at Size 16 row 8 starts at
            // column 4 and row 12 at column 2.
            int Shift = (Bottom - Y) / 2;
            for (int X = 2 + Shift; X < Size - 2; ++X) Put(X, Y, Y == Top + Size / 4 ? 150 : 255, Y == Top + Size / 4 ? 110 : 225, Y == Top + Size / 4 ? 20 : 130);
        }
    }
    return std::make_unique<Fl_RGB_Image>(Pixels.data(), Size, Size, 4);
}

bool TextBox::ShowsWhole(const std::string& Value) const {
    fl_font(labelfont(), labelsize());
    // A width of 0 tells fl_measure not to wrap; otherwise it wraps at the box's width and returns
    // the size used.
    int Width = (align() & FL_ALIGN_WRAP) ? w() : 0, Height = 0;
    fl_measure(Value.c_str(), Width, Height, 0);
    return Width <= w() && Height <= h();
}

std::string TextBox::Shown() const {
    // The cut is worked out afresh on each call, so a new size, font or alignment needs no cached
    // text to be updated.
    return CutToFit(Text, Middle_ ? CutAt::Middle : CutAt::End, [this](const std::string& Part) { return ShowsWhole(Part); });
}

void TextBox::draw() {
    draw_box();
    const std::string Drawn = Shown();
    // The font is global drawing state, so it is set here again rather than left to what the
    // measuring chose.
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_push_clip(x(), y(), w(), h());
    fl_draw(Drawn.c_str(), x(), y(), w(), h(), align(), nullptr, 0);
    fl_pop_clip();
}

void MessageIcon::draw() {
    if (Kind == IconKind::NoIcon) return;
    if (Kind == IconKind::Exclamation) {
        fl_color(fl_rgb_color(250, 200, 30));
        fl_begin_complex_polygon();
        fl_vertex(x() + w() / 2.0, y() + 1);
        fl_vertex(x() + w() - 1, y() + h() - 1);
        fl_vertex(x() + 1, y() + h() - 1);
        fl_end_complex_polygon();
        fl_color(FL_BLACK);
        fl_font(FL_HELVETICA_BOLD, h() * 2 / 3);
        // The mark's area starts an eighth lower, because the triangle is too narrow near its tip.
        fl_draw("!", x(), y() + h() / 8, w(), h() - h() / 8, FL_ALIGN_CENTER);
        return;
    }
    Fl_Color Fill = Kind == IconKind::Critical ? fl_rgb_color(200, 30, 30) : fl_rgb_color(30, 90, 200);
    fl_color(Fill);
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    if (Kind == IconKind::Critical) {
        int Inset = w() / 4;
        fl_line_style(FL_SOLID | FL_CAP_ROUND, std::max(2, w() / 9));
        fl_line(x() + Inset, y() + Inset, x() + w() - Inset, y() + h() - Inset);
        fl_line(x() + w() - Inset, y() + Inset, x() + Inset, y() + h() - Inset);
        // The line style is global too, and without this reset later drawing would inherit the
        // thick round strokes.
        fl_line_style(0);
        return;
    }
    fl_font(Kind == IconKind::Question ? FL_HELVETICA_BOLD : FL_TIMES_BOLD, h() * 3 / 4);
    fl_draw(Kind == IconKind::Question ? "?" : "i", x(), y(), w(), h(), FL_ALIGN_CENTER);
}

}  // namespace kestrune::fltk
