/*
 * Chooses the layout service for a print-format key and runs it, either to a file or to bytes.
 * table() binds keys to layouts once; route() searches it, handles the two fixed receipt widths
 * and falls back to the A4 layout. Both generate functions take the same path: route first, then
 * the noteLeftOut call, then the layout's own coroutine, whose result or exception goes straight
 * to the caller. The table is the only state kept between calls, and it is not changed once built.
 */
#include "services/documents/print_format_dispatcher.h"

#include "services/documents/layouts/tinted_card_layouts.h"
#include "services/documents/layouts/banner_layouts.h"
#include "services/documents/layouts/logo_banner_layouts.h"
#include "services/documents/layouts/classic_pdf_service.h"
#include "services/documents/layouts/dark_pdf_service.h"
#include "services/documents/layouts/elegant_pdf_service.h"
#include "services/documents/layouts/fluppy_pdf_service.h"
#include "services/documents/layouts/minimal_pdf_service.h"
#include "services/documents/layouts/modern_pdf_service.h"
#include "services/documents/layouts/threed_layouts.h"
#include "services/documents/pdf_service.h"
#include "services/documents/thermal_pdf_service.h"

#include <QHash>

namespace {

using InvoicePdfTemplate::Layout;
using InvoicePdfTemplate::layoutOf;

// Keys in dispatch order, each bound to its own layout service.
const QList<QPair<QString, Layout>> &table()
{
    // Built in two steps: the key list fixes the order with empty layouts, then each entry
    // receives its real one. A key added to the list but not bound below would keep an empty
    // Layout, and route() would still return it as a match.
    static const QList<QPair<QString, Layout>> rows = [] {
        QList<QPair<QString, Layout>> r;
        for (const char *key : {"thermal", "modern", "elegant", "minimal", "classic", "dark", "bold", "fresh",
                                "royal", "ocean", "sunset", "slate", "candy", "emerald", "ruby", "amber", "sky",
                                "violet", "teal", "lime", "rose", "mint", "coral", "graphite3d", "sapphire3d",
                                "gold3d", "platinum3d", "onyx3d", "bronze3d", "fluppy"})
            r.append({QString::fromLatin1(key), Layout{}});
        // Addressed by index, so "thermal" must remain the first key in the list above. It is also
        // the one entry made with receiptLayoutOf, and the one to which route() passes a paper
        // size.
        r[0].second = InvoicePdfTemplate::receiptLayoutOf<ThermalPdfService>(); // "thermal"
        // Finds the entry by key, so the order of the calls below doesn't matter. A key that is
        // not in the list matches nothing and the call has no effect, so a new layout needs both
        // its key in the list and a bind line.
        const auto bind = [&r](const char *key, const Layout &layout) {
            for (auto &row : r)
                if (row.first == QLatin1String(key))
                    row.second = layout;
        };
        bind("modern", layoutOf<ModernPdfService>());
        bind("elegant", layoutOf<ElegantPdfService>());
        bind("minimal", layoutOf<MinimalPdfService>());
        bind("classic", layoutOf<ClassicPdfService>());
        bind("royal", layoutOf<RoyalPdfService>());
        bind("ocean", layoutOf<OceanPdfService>());
        bind("sunset", layoutOf<SunsetPdfService>());
        bind("slate", layoutOf<SlatePdfService>());
        bind("candy", layoutOf<CandyPdfService>());
        bind("dark", layoutOf<DarkPdfService>());
        bind("bold", layoutOf<BoldPdfService>());
        bind("fresh", layoutOf<FreshPdfService>());
        bind("emerald", layoutOf<EmeraldPdfService>());
        bind("ruby", layoutOf<RubyPdfService>());
        bind("amber", layoutOf<AmberPdfService>());
        bind("sky", layoutOf<SkyPdfService>());
        bind("violet", layoutOf<VioletPdfService>());
        bind("teal", layoutOf<TealPdfService>());
        bind("lime", layoutOf<LimePdfService>());
        bind("rose", layoutOf<RosePdfService>());
        bind("mint", layoutOf<MintPdfService>());
        bind("coral", layoutOf<CoralPdfService>());
        bind("graphite3d", layoutOf<Graphite3dPdfService>());
        bind("sapphire3d", layoutOf<Sapphire3dPdfService>());
        bind("gold3d", layoutOf<Gold3dPdfService>());
        bind("platinum3d", layoutOf<Platinum3dPdfService>());
        bind("onyx3d", layoutOf<Onyx3dPdfService>());
        bind("bronze3d", layoutOf<Bronze3dPdfService>());
        bind("fluppy", layoutOf<FluppyPdfService>());
        return r;
    }();
    return rows;
}

} // namespace

PrintFormatDispatcher::Route PrintFormatDispatcher::route(const std::optional<QString> &key,
                                                          const std::optional<QString> &paperSize)
{
    if (key) {
        // The caller's paper size is passed on for "thermal" alone; "modern" with paper size "58"
        // gets a route without one.
        for (const auto &[k, layout] : table())
            if (k == *key)
                return {k, k == QLatin1String("thermal") ? paperSize : std::nullopt, layout};
        // The template picker's two fixed receipt widths.
        const auto thermal = [&](const char *paper) {
            // Calls route() again with the plain "thermal" key, which is in the table, so the
            // recursion goes one level deep. The width comes from the key and replaces the
            // caller's: "thermal58" with paper size "80" still gives "58". The key is then set
            // back, so the route reports "thermal58" and not "thermal".
            Route r = route(QStringLiteral("thermal"), QString::fromLatin1(paper));
            r.key = *key;
            return r;
        };
        if (*key == QLatin1String("thermal58"))
            return thermal("58");
        if (*key == QLatin1String("thermal80"))
            return thermal("80");
    }
    // Reached without a key, with "a4" itself, which is not in table(), and with an unknown key.
    // The route then names "a4", so an unknown key raises no error here and is not echoed back.
    return {QStringLiteral("a4"), std::nullopt, layoutOf<PdfService>()};
}

QCoro::Task<QString> PrintFormatDispatcher::generateInvoice(std::optional<QString> key, Invoice invoice,
                                                            ShopProfile profile,
                                                            std::optional<QString> paperSize)
{
    Route r = route(key, paperSize);
    // Must come before the next statement, which moves the invoice and profile away. Both are
    // by-value parameters and r is a local, so they live in the coroutine's frame while the layout
    // is awaited.
    InvoiceLayoutKit::noteLeftOut(QStringLiteral("invoice"), invoice, profile);
    co_return co_await r.layout.file(std::move(invoice), std::move(profile), r.paperSize);
}

QCoro::Task<QByteArray> PrintFormatDispatcher::generateInvoiceBytes(std::optional<QString> key, Invoice invoice,
                                                                    ShopProfile profile,
                                                                    std::optional<QString> paperSize)
{
    // The same steps as generateInvoice, ending in the layout's bytes entry; a change to routing
    // belongs in route(), so that both outputs keep choosing the same layout.
    Route r = route(key, paperSize);
    InvoiceLayoutKit::noteLeftOut(QStringLiteral("invoice"), invoice, profile);
    co_return co_await r.layout.bytes(std::move(invoice), std::move(profile), r.paperSize);
}
