/*
 * Turns a command number into an icon whose picture is painted on demand at the size asked for.
 * CommandPicture looks the number up in its list and wraps it in an engine; the engine scales a 16
 * x 16 grid onto a transparent image and hands the number to Draw, whose switch paints the shapes
 * with the small helpers above it. The painter's pen and brush are the shared state: they stay as
 * the last step left them, so the order of calls within a picture matters both for colour and for
 * what covers what. A new picture needs a case in Draw and an entry in the list of CommandPicture.
 */
#include "shell/app/CommandPictures.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <tuple>

namespace {

// Every picture is drawn on a grid of 16 x 16 units and scaled.
const QColor kInk(0x30, 0x30, 0x30);
const QColor kBlue(0x28, 0x64, 0xC8);
const QColor kGreen(0x2A, 0x96, 0x3C);
const QColor kRed(0xD2, 0x32, 0x28);
const QColor kYellow(0xF0, 0xBE, 0x1E);
const QColor kGrey(0x88, 0x88, 0x88);
const QColor kPurple(0x82, 0x3C, 0xAA);
const QColor kOrange(0xE6, 0x82, 0x14);
const QColor kPaper(0xFA, 0xFA, 0xF5);

// Draws nothing itself: it sets the pen and brush that the following shapes use until something
// else changes them. The width is in grid units and grows with the picture, so 1.0 becomes 2
// pixels on a 32-pixel icon.
void Outline(QPainter& p, const QColor& fill, qreal width = 1.0) {
    p.setPen(QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
}

// Leaves the ink pen and the given fill set on the painter, so a caller that goes on with another
// look must set its own.
void Poly(QPainter& p, std::initializer_list<QPointF> points, const QColor& fill) {
    Outline(p, fill);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

// The font's pixel size is a whole number, so the size is rounded to whole grid units: 6.5 gives 7
// and 5.5 gives 6. The brush is left alone, but the pen keeps the text's colour afterwards.
void Text(QPainter& p, const QRectF& r, const QString& text, const QColor& color, qreal size = 6.5) {
    QFont f;
    f.setPixelSize(int(size + 0.5));  // in units of the grid
    f.setBold(true);
    f.setStyleHint(QFont::SansSerif);
    p.setFont(f);
    p.setPen(color);
    p.drawText(r, Qt::AlignCenter, text);
}

// A circular arrow (restart): an arc of `span` degrees and its head.
void CircleArrow(QPainter& p, const QColor& color, qreal radius = 5.5) {
    const QRectF r(8 - radius, 8 - radius, 2 * radius, 2 * radius);
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at 110 degrees, just left of the top, and runs 290 degrees to 40, leaving a gap
    // of 70 degrees at the upper right for the head.
    p.drawArc(r, 110 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // This is the arc's starting point: 0.34 and 0.94 are the cosine (without its sign) and sine
    // of 110 degrees. With radius 5.5 it is about (6.1, 2.8). If the start angle changes, these
    // factors must follow, or the head comes off the arc.
    const QPointF tip(8 - radius * 0.34, 8 - radius * 0.94);
    p.drawPolygon(QPolygonF({tip + QPointF(3.6, -0.8), tip + QPointF(-0.6, -3.2), tip + QPointF(-0.2, 2.4)}));
}

void Chevrons(QPainter& p, bool right, const QColor& color) {
    auto chevron = [&](qreal x) {
        if (right) Poly(p, {{x, 3}, {x + 6, 8}, {x, 13}}, color);
        else Poly(p, {{x + 6, 3}, {x, 8}, {x + 6, 13}}, color);
    };
    // Each triangle is 6 units wide, so the second starts where the first ends.
    chevron(1.5);
    chevron(7.5);
}

void Bolt(QPainter& p) { Poly(p, {{9, 0.8}, {2.5, 9}, {6.5, 9}, {4.5, 15.2}, {12.5, 6}, {8.5, 6}, {11, 0.8}}, kYellow); }

// x is the left edge and is not scaled; the widths are. Heights shrink towards the middle line y =
// 8, so the speaker stays centred: with scale 0.75 the top goes from 2 to 3.5 and the bottom from
// 14 to 12.5.
void Speaker(QPainter& p, qreal x, qreal scale, const QColor& fill) {
    Poly(p,
         {{x, 6 * scale + 8 * (1 - scale)},
          {x + 3 * scale, 6 * scale + 8 * (1 - scale)},
          {x + 7 * scale, 2 * scale + 8 * (1 - scale)},
          {x + 7 * scale, 14 * scale + 8 * (1 - scale)},
          {x + 3 * scale, 10 * scale + 8 * (1 - scale)},
          {x, 10 * scale + 8 * (1 - scale)}},
         fill);
}

void Funnel(QPainter& p, const QColor& fill) {
    Poly(p, {{1, 2}, {15, 2}, {9.8, 8}, {9.8, 14.5}, {6.2, 12.5}, {6.2, 8}}, fill);
}

void Film(QPainter& p) {
    Outline(p, QColor(0x50, 0x50, 0x50));
    p.drawRect(QRectF(1, 3, 14, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    // Five holes at a step of 2.8 end at 14.6, just inside the frame's right edge at 15.
    for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(2 + i * 2.8, 3.7, 1.4, 1.2));
        p.drawRect(QRectF(2 + i * 2.8, 11.1, 1.4, 1.2));
    }
}

// Expects a painter already scaled to the 16 x 16 grid. Later shapes cover earlier ones, so the
// steps within a case can't be reordered freely. An unknown number paints nothing and leaves the
// image transparent.
void Draw(QPainter& p, int id) {
    switch (id) {
    case 32830:  // load a state: an opened folder
        Poly(p, {{1, 3.5}, {6, 3.5}, {7.5, 5}, {13, 5}, {13, 13.5}, {1, 13.5}}, QColor(0xD9, 0xA4, 0x1C));
        // The front of the folder goes on after the back and covers its lower part.
        Poly(p, {{3, 7.5}, {15.2, 7.5}, {13, 13.5}, {1, 13.5}}, kYellow);
        break;
    case 32832:  // save a state: a floppy
        Outline(p, kBlue);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        Outline(p, QColor(0xC8, 0xC8, 0xC8));
        p.drawRect(QRectF(4.5, 1.5, 6.5, 4.5));
        Outline(p, kPaper);
        p.drawRect(QRectF(3.5, 8.5, 9, 6));
        break;
    case 32831:  // load a tape: a cassette
        Outline(p, QColor(0x48, 0x48, 0x48));
        p.drawRoundedRect(QRectF(0.8, 3, 14.4, 10.5), 1.5, 1.5);
        Outline(p, kPaper, 0.8);
        p.drawRect(QRectF(3.5, 5, 9, 4.4));
        // Changes the fill alone; the reels keep the thin ink pen set for the window.
        p.setBrush(kInk);
        p.drawEllipse(QPointF(5.7, 7.2), 1.3, 1.3);
        p.drawEllipse(QPointF(10.3, 7.2), 1.3, 1.3);
        Poly(p, {{4, 13.5}, {5, 11}, {11, 11}, {12, 13.5}}, kGrey);
        break;
    case 32781: CircleArrow(p, kGreen); break;  // restart
    case 32800:                                   // СУ + restart: with the key held
        CircleArrow(p, kOrange);
        Outline(p, kPaper, 0.8);
        // The square's corners lie about 3.5 units from the centre, inside the ring's inner edge
        // at 4.4, so the two don't touch.
        p.drawRect(QRectF(5.5, 5.5, 5, 5));
        break;
    case 32779:  // long restart: twice round
        CircleArrow(p, kBlue);
        p.setPen(QPen(kBlue, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
        break;
    case 32929:
    case 32930:  // IRQ 2 and IRQ 3
        Bolt(p);
        Text(p, QRectF(9, 9, 7, 7), id == 32929 ? QStringLiteral("2") : QStringLiteral("3"), kBlue, 6.0);
        break;
    case 32778: Chevrons(p, true, kGreen); break;   // faster
    case 32799: Chevrons(p, false, kBlue); break;   // slower
    case 32780: Poly(p, {{4, 2.5}, {13, 8}, {4, 13.5}}, kGreen); break;  // standard speed
    case 32927:                                     // maximum speed
        // Chevrons isn't used here because its pair reaches 13.5; these triangles are narrower and
        // end at 11.2, which leaves room for the bar.
        Poly(p, {{0.8, 3}, {6, 8}, {0.8, 13}}, kRed);
        Poly(p, {{6, 3}, {11.2, 8}, {6, 13}}, kRed);
        Outline(p, kRed);
        p.drawRect(QRectF(12.2, 3, 2.6, 10));
        break;
    case 32881: {  // full screen: the four corners
        Outline(p, QColor(0xBE, 0xD7, 0xF5), 0.8);
        p.drawRect(QRectF(4, 4, 8, 8));
        p.setPen(QPen(kInk, 1.8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // Each entry is a corner and the directions that lead inwards from it. For {14.5, 1.5, -1,
        // 1} the line runs (14.5, 5.5), (14.5, 1.5), (10.5, 1.5). The first entry names the type
        // and the bare braces after it take the same one.
        for (auto [x, y, dx, dy] : {std::array<qreal, 4>{1.5, 1.5, 1, 1}, {14.5, 1.5, -1, 1}, {1.5, 14.5, 1, -1},
                                    {14.5, 14.5, -1, -1}})
            p.drawPolyline(QPolygonF({QPointF(x, y + 4 * dy), QPointF(x, y), QPointF(x + 4 * dx, y)}));
        break;
    }
    case 32878:    // colour mode
    case 32877: {  // adaptive monochrome
        const QColor colour[4] = {kRed, kGreen, kBlue, kYellow};
        const QColor grey[4] = {Qt::black, QColor(0x6B, 0x6B, 0x6B), QColor(0xA9, 0xA9, 0xA9), Qt::white};
        for (int i = 0; i < 4; ++i) {
            Outline(p, id == 32878 ? colour[i] : grey[i], 0.8);
            // i % 2 is the column and i / 2 the row, so i = 3 lands at (8.3, 8.3). A step of 6.8
            // with squares of 6.2 leaves a gap of 0.6 between them.
            p.drawRect(QRectF(1.5 + (i % 2) * 6.8, 1.5 + (i / 2) * 6.8, 6.2, 6.2));
        }
        break;
    }
    case 32899: {  // smoothing: a smooth line over the steps it replaces
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC8, 0xC8, 0xC8));
        // The top rises by 2.6 a step while the height grows by as much, so all the bars stand on
        // the same base at 14.6.
        for (int i = 0; i < 5; ++i) p.drawRect(QRectF(1 + i * 2.8, 12 - i * 2.6, 2.8, 2.6 + i * 2.6));
        QPainterPath curve(QPointF(1, 14));
        curve.cubicTo(QPointF(6, 13), QPointF(10, 4), QPointF(15, 2));
        p.setPen(QPen(kBlue, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(curve);
        break;
    }
    case 32827:  // print: a printer with a page coming out
        Outline(p, kPaper);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        Outline(p, QColor(0xA0, 0xA0, 0xA8));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        // The second sheet must come after the printer's body to show in front of it; the first
        // came before, so the body hides its lower edge.
        Outline(p, kPaper);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        break;
    case 32828:  // a drive without a disk: its empty slot
    case 32829:  // a drive with a disk in it
        // The disk is painted before the drive, whose body starts at 4.5 and hides the rest of it:
        // what stays visible is the part sticking out at the top.
        if (id == 32829) {
            Outline(p, kBlue);
            p.drawRect(QRectF(4.5, 1.5, 7, 6));
        }
        Outline(p, QColor(0xD8, 0xD8, 0xD0));
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 1, 1);
        p.setBrush(kInk);
        p.drawRect(QRectF(3.5, 7, 9, 1.5));
        p.setPen(Qt::NoPen);
        // The lamp is the second difference between the two pictures: green with a disk, grey
        // without.
        p.setBrush(id == 32829 ? kGreen : kGrey);
        p.drawEllipse(QPointF(12.5, 10.5), 1, 1);
        break;
    case 32833:  // screenshot: a camera
        Outline(p, QColor(0x60, 0x60, 0x60));
        p.drawRect(QRectF(5, 2.5, 5, 2.5));
        p.drawRoundedRect(QRectF(1, 4.5, 14, 10), 1.5, 1.5);
        Outline(p, kBlue);
        p.drawEllipse(QPointF(8, 9.5), 3.2, 3.2);
        p.setPen(Qt::NoPen);
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(7, 8.5), 1, 1);
        break;
    case 32777: {  // settings: a gear
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            // Qt applies the last transform added first: the tooth is turned about the origin and
            // then moved to the centre. Its top middle (0, -7.3) goes to (8, 0.7) for i = 0 and to
            // (15.3, 8) for i = 2.
            QTransform t;
            t.translate(8, 8);
            t.rotate(i * 45);
            gear.addPolygon(t.map(QPolygonF({QPointF(-1.6, -7.3), QPointF(1.6, -7.3), QPointF(1.9, -4), QPointF(-1.9, -4)})));
        }
        gear.addEllipse(QPointF(8, 8), 5.2, 5.2);
        gear = gear.simplified();
        QPainterPath hole;
        hole.addEllipse(QPointF(8, 8), 2.0, 2.0);
        Outline(p, kGrey);
        // The hub is cut out of the path, not painted over, so the button's background shows
        // through it.
        p.drawPath(gear.subtracted(hole));
        break;
    }
    case 57664:  // about
        Outline(p, kBlue);
        p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 4.6), 1.2, 1.2);
        p.drawRect(QRectF(6.9, 6.8, 2.2, 6));
        break;
    case 32870:  // the palette editor: a painter's palette
        Outline(p, QColor(0xE6, 0xC8, 0x96));
        p.drawEllipse(QRectF(1, 2.5, 14, 11));
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(10.5, 10.3), 1.5, 1.5);
        for (auto [x, y, c] : {std::tuple<qreal, qreal, QColor>{4.2, 6.5, kRed}, {7.5, 5, kYellow}, {11, 5.8, kBlue},
                               {4.8, 10, kGreen}}) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QPointF(x, y), 1.4, 1.4);
        }
        break;
    case 32871:  // the joystick editor
        p.setPen(QPen(kInk, 1.8, Qt::SolidLine, Qt::RoundCap));
        // The stick comes first so that the base covers its foot and the ball its top.
        p.drawLine(QPointF(8, 12), QPointF(8, 4.5));
        Outline(p, QColor(0x50, 0x50, 0x50));
        p.drawRoundedRect(QRectF(2, 11, 12, 4), 1.5, 1.5);
        Outline(p, kRed);
        p.drawEllipse(QPointF(8, 3.8), 2.6, 2.6);
        p.drawEllipse(QPointF(4.2, 11), 1.1, 1.1);
        break;
    case 32823: Outline(p, kRed); p.drawRect(QRectF(3, 3, 10, 10)); break;  // stop
    case 32824:                                                                 // step into
    case 32825: {                                                               // step out
        p.setPen(QPen(kGrey, 1.4));
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(1, 3 + i * 3.4), QPointF(6, 3 + i * 3.4));
        // The two arrows mirror each other about y = 8: the shaft's 1.5 and 10 become 14.5 and 6,
        // and the head's 9 and 13.5 become 7 and 2.5.
        const bool into = id == 32824;
        p.setPen(QPen(kBlue, 2.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(11, into ? 1.5 : 14.5), QPointF(11, into ? 10 : 6));
        Poly(p, into ? std::initializer_list<QPointF>{{7.5, 9}, {14.5, 9}, {11, 13.5}}
                     : std::initializer_list<QPointF>{{7.5, 7}, {14.5, 7}, {11, 2.5}},
             kBlue);
        break;
    }
    case 32826: {  // step over: the arrow jumps over the lines
        p.setPen(QPen(kGrey, 1.4));
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(1, 3 + i * 3.4), QPointF(6, 3 + i * 3.4));
        p.setPen(QPen(kBlue, 2.0, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // A negative span runs clockwise: from the top (9, 2) through (13, 7) to the bottom (9,
        // 12), where the head points on downwards.
        p.drawArc(QRectF(5, 2, 8, 10), 90 * 16, -180 * 16);
        Poly(p, {{5.5, 9.5}, {10, 9.5}, {7.5, 14.5}}, kBlue);
        break;
    }
    case 32821:  // run to the line: an arrow to the marked line
        p.setPen(QPen(kBlue, 2.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(1.5, 8), QPointF(9, 8));
        Poly(p, {{8, 4.5}, {13, 8}, {8, 11.5}}, kBlue);
        p.setPen(QPen(kRed, 1.8));
        p.drawLine(QPointF(14.5, 2), QPointF(14.5, 14));
        break;
    case 32802:  // breakpoint: the listing's red disc
        Outline(p, kRed);
        p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
        break;
    case 32817:  // the memory map: two pages of memory as pictures
        for (int i = 0; i < 2; ++i) {
            // Set again on each pass, because the strokes below replace the ink pen that the
            // second frame needs.
            Outline(p, kPaper);
            p.drawRect(QRectF(2, 1.5 + i * 7, 12, 6));
            p.setPen(QPen(i ? kRed : kBlue, 1.2));
            for (int k = 0; k < 3; ++k) p.drawLine(QPointF(4 + k * 3.5, 3.5 + i * 7), QPointF(5.5 + k * 3.5, 5.5 + i * 7));
        }
        break;
    case 32863:  // speaker
        Speaker(p, 1, 1.0, kGrey);
        p.setPen(QPen(kInk, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Starting at -50 degrees with a span of 100 centres the arc on three o'clock, so the
        // waves spread to the right.
        p.drawArc(QRectF(6, 4.5, 6, 7), -50 * 16, 100 * 16);
        p.drawArc(QRectF(6, 2, 9, 12), -50 * 16, 100 * 16);
        break;
    case 32860:  // Covox: the printer-port plug
        Poly(p, {{1, 4}, {15, 4}, {13, 12}, {3, 12}}, kBlue);
        p.setPen(Qt::NoPen);
        p.setBrush(kPaper);
        for (int i = 0; i < 6; ++i) p.drawEllipse(QPointF(3.3 + i * 1.9, 6.6), 0.6, 0.6);
        // The lower row has one hole fewer and starts 0.9 further in, about half the step of 1.9,
        // so its holes sit between those above.
        for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(4.2 + i * 1.9, 9.3), 0.6, 0.6);
        break;
    case 32859:  // the AY chip
        p.setPen(QPen(kGrey, 1.0));
        for (int i = 0; i < 4; ++i) {
            p.drawLine(QPointF(1, 4 + i * 2.7), QPointF(3, 4 + i * 2.7));
            p.drawLine(QPointF(13, 4 + i * 2.7), QPointF(15, 4 + i * 2.7));
        }
        Outline(p, QColor(0x38, 0x38, 0x38));
        p.drawRect(QRectF(3, 1.5, 10, 13));
        Text(p, QRectF(3, 2, 10, 12), QStringLiteral("AY"), Qt::white, 5.5);
        break;
    case 32862: {  // Menestrel: a note
        Outline(p, kPurple);
        p.drawEllipse(QPointF(4.5, 12.5), 2.3, 1.8);
        p.drawEllipse(QPointF(11.5, 11), 2.3, 1.8);
        p.setPen(QPen(kPurple, 1.6));
        p.drawLine(QPointF(6.5, 12.3), QPointF(6.5, 3.5));
        p.drawLine(QPointF(13.5, 10.8), QPointF(13.5, 2));
        Poly(p, {{6.5, 3.5}, {13.5, 2}, {13.5, 4.5}, {6.5, 6}}, kPurple);
        break;
    }
    case 32866:  // stereo Covox: two speakers
        Speaker(p, 0.5, 0.75, kBlue);
        p.save();
        // The shift and the negative scale together map x to 16 - x, so the second speaker is the
        // mirror image with its edge at 15.5. The save and restore keep the mirroring from
        // whatever is drawn later.
        p.translate(16, 0);
        p.scale(-1, 1);
        Speaker(p, 0.5, 0.75, kBlue);
        p.restore();
        break;
    // The four filters share one shape and are told apart by colour alone.
    case 32853: Funnel(p, kGrey); break;    // speaker filter
    case 32851: Funnel(p, kBlue); break;    // Covox filter
    case 32850: Funnel(p, kGreen); break;   // AY filter
    case 32852: Funnel(p, kPurple); break;  // Menestrel filter
    case 32872:                             // the AY mixer: three faders
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(kInk, 1.2));
            p.drawLine(QPointF(3 + i * 5, 1.5), QPointF(3 + i * 5, 14.5));
            Outline(p, i == 1 ? kRed : kBlue, 0.8);
            // The knob starts 1.7 left of its track and is 3.4 wide, so it sits centred on it. The
            // three heights 9, 3 and 6.5 merely make the faders look set differently.
            p.drawRect(QRectF(1.3 + i * 5, (i == 0 ? 9 : i == 1 ? 3 : 6.5), 3.4, 3));
        }
        break;
    case 32869:  // the AY register log: a written page
        Poly(p, {{2.5, 1}, {10, 1}, {13.5, 4.5}, {13.5, 15}, {2.5, 15}}, kPaper);
        p.setPen(QPen(kGrey, 1.0));
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(4.5, 5 + i * 2.4), QPointF(11.5, 5 + i * 2.4));
        Outline(p, kRed, 0.8);
        p.drawEllipse(QPointF(11.2, 12.2), 2.8, 2.8);
        break;
    case 32908:  // start a capture
        // Film ends with no pen and a paper brush, so the mark over it needs an Outline of its
        // own.
        Film(p);
        Outline(p, kRed, 0.8);
        p.drawEllipse(QPointF(8, 8), 2.4, 2.4);
        break;
    case 32909:  // stop a capture
        Film(p);
        Outline(p, kInk, 0.8);
        p.drawRect(QRectF(5.8, 5.8, 4.4, 4.4));
        break;
    // Not a command number: it is missing from the list in CommandPicture, and ContinuePicture
    // alone asks for it.
    case -1:  // continue (the stop button while stopped)
        Poly(p, {{3.5, 2.5}, {13.5, 8}, {3.5, 13.5}}, kGreen);
        break;
    default: break;
    }
}

// Draws the picture at the size asked for; a disabled button's is grey.
class CPictureEngine : public QIconEngine {
public:
    explicit CPictureEngine(int id) : m_id(id) {}
    QIconEngine* clone() const override { return new CPictureEngine(m_id); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The picture is made in device pixels, not logical ones: a 24 x 24 rectangle on a screen
        // of ratio 2 gets a 48 x 48 image, which is then drawn into the 24 x 24. Without the ratio
        // it would be stretched and blurred.
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatioF(), mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The shorter side sets the scale and the rest is split evenly as a margin. For 32 x 24
        // the scale is 1.5, the picture 24 x 24, and it starts at (4, 0).
        const qreal s = std::min(size.width(), size.height()) / 16.0;
        p.translate((size.width() - 16 * s) / 2, (size.height() - 16 * s) / 2);
        p.scale(s, s);
        Draw(p, m_id);
        // The painter must be finished before the pixels are changed directly below.
        p.end();
        if (mode == QIcon::Disabled) {
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb c = line[x];
                    const int a = qAlpha(c) / 2;
                    // Halves the opacity and moves the grey halfway to white. The format stores
                    // colours multiplied by alpha, hence the last factor, which also keeps g from
                    // exceeding a. Opaque kRed has grey 103 and alpha 255: a is 127, (103 + 255) /
                    // 2 is 179, and g becomes 89. A fully transparent pixel stays zero.
                    const int g = (qGray(c) + 255) / 2 * a / 255;
                    line[x] = qRgba(g, g, g, a);
                }
            }
        }
        return QPixmap::fromImage(image);
    }
    QString key() const override { return QStringLiteral("MovraCommandPicture"); }

private:
    int m_id;
};

}  // namespace

// The list has to agree with the cases of Draw. A number with a case but no entry here gets a null
// icon; one listed without a case would get an icon that is there but blank.
QIcon CommandPicture(int command) {
    static const int kDrawn[] = {32830, 32832, 32831, 32781, 32800, 32779, 32929, 32930, 32778, 32799, 32780, 32927,
                                 32881, 32878, 32877, 32899, 32833, 32777, 57664, 32870, 32871, 32823, 32824, 32825,
                                 32826, 32821, 32802, 32817,
                                 32863, 32860, 32859, 32862, 32866, 32853, 32851, 32850, 32852, 32872, 32869, 32908,
                                 32909, 32827, 32828, 32829};
    for (int id : kDrawn) {
        // The icon takes ownership of the engine, so nothing here deletes it.
        if (id == command) return QIcon(new CPictureEngine(command));
    }
    return QIcon();
}

QIcon ContinuePicture() { return QIcon(new CPictureEngine(-1)); }
