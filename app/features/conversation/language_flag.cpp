/*
 * Works out which flag stands for a language and how to write it as emoji. flagDrawingFor takes
 * the language's flag spec and passes its country codes through alpha2Of, which brings two- and
 * three-letter codes to one upper-case form; any code that fails there leads to the globe.
 * flagEmoji uses the same normalising step, so it accepts either form too. The only shared state
 * is a lookup table built once and then just read.
 */
#include "app/features/conversation/language_flag.h"

#include "app/domain/language/language.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace lintra {

namespace {

// ISO 3166-1: alpha-3 followed by its alpha-2.
constexpr const char* kAlpha3 =
    "AFGAF ALAAX ALBAL DZADZ ASMAS ANDAD AGOAO AIAAI ATAAQ ATGAG ARGAR ARMAM ABWAW AUSAU AUTAT AZEAZ BHSBS BHRBH "
    "BGDBD BRBBB BLRBY BELBE BLZBZ BENBJ BMUBM BTNBT BOLBO BESBQ BIHBA BWABW BVTBV BRABR IOTIO BRNBN BGRBG BFABF "
    "BDIBI CPVCV KHMKH CMRCM CANCA CYMKY CAFCF TCDTD CHLCL CHNCN CXRCX CCKCC COLCO COMKM COGCG CODCD COKCK CRICR "
    "CIVCI HRVHR CUBCU CUWCW CYPCY CZECZ DNKDK DJIDJ DMADM DOMDO ECUEC EGYEG SLVSV GNQGQ ERIER ESTEE SWZSZ ETHET "
    "FLKFK FROFO FJIFJ FINFI FRAFR GUFGF PYFPF ATFTF GABGA GMBGM GEOGE DEUDE GHAGH GIBGI GRCGR GRLGL GRDGD GLPGP "
    "GUMGU GTMGT GGYGG GINGN GNBGW GUYGY HTIHT HMDHM VATVA HNDHN HKGHK HUNHU ISLIS INDIN IDNID IRNIR IRQIQ IRLIE "
    "IMNIM ISRIL ITAIT JAMJM JPNJP JEYJE JORJO KAZKZ KENKE KIRKI PRKKP KORKR KWTKW KGZKG LAOLA LVALV LBNLB LSOLS "
    "LBRLR LBYLY LIELI LTULT LUXLU MACMO MDGMG MWIMW MYSMY MDVMV MLIML MLTMT MHLMH MTQMQ MRTMR MUSMU MYTYT MEXMX "
    "FSMFM MDAMD MCOMC MNGMN MNEME MSRMS MARMA MOZMZ MMRMM NAMNA NRUNR NPLNP NLDNL NCLNC NZLNZ NICNI NERNE NGANG "
    "NIUNU NFKNF MKDMK MNPMP NORNO OMNOM PAKPK PLWPW PSEPS PANPA PNGPG PRYPY PERPE PHLPH PCNPN POLPL PRTPT PRIPR "
    "QATQA REURE ROURO RUSRU RWARW BLMBL SHNSH KNAKN LCALC MAFMF SPMPM VCTVC WSMWS SMRSM STPST SAUSA SENSN SRBRS "
    "SYCSC SLESL SGPSG SXMSX SVKSK SVNSI SLBSB SOMSO ZAFZA SGSGS SSDSS ESPES LKALK SDNSD SURSR SJMSJ SWESE CHECH "
    "SYRSY TWNTW TJKTJ TZATZ THATH TLSTL TGOTG TKLTK TONTO TTOTT TUNTN TURTR TKMTM TCATC TUVTV UGAUG UKRUA AREAE "
    "GBRGB USAUS UMIUM URYUY UZBUZ VUTVU VENVE VNMVN VGBVG VIRVI WLFWF ESHEH YEMYE ZMBZM ZWEZW";

const QHash<QString, QString>& alpha3Table() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // Each word splits after its third letter: DEUDE becomes the key DEU with the value DE.
        for (const QString& pair : QString::fromLatin1(kAlpha3).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            t.insert(pair.left(3), pair.mid(3));
        return t;
    }();
    return table;
}

// Accepts upper case only, so the caller must convert first. An empty string passes, and alpha2Of
// then turns it away by its length.
bool isAsciiLetters(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); });
}

}  // namespace

QString alpha2Of(const QString& countryCode) {
    const QString up = countryCode.trimmed().toUpper();
    if (!isAsciiLetters(up)) return {};
    // Two letters are returned without a table lookup; only three-letter codes are checked against
    // it, and one not found gives an empty string.
    if (up.size() == 2) return up;
    if (up.size() == 3) return alpha3Table().value(up);
    return {};
}

QString flagEmoji(const QString& alpha2) {
    const QString code = alpha2Of(alpha2);
    if (code.size() != 2) return {};
    QString out;
    for (QChar c : code) {
        // alpha2Of has left only A to Z, so the offset stays within 0 to 25: D is 3 and gives
        // 0x1F1E9. These code points lie beyond 16 bits, so each adds two QChars to the string.
        const char32_t indicator = 0x1F1E6 + char32_t(c.unicode() - 'A');
        out += QString::fromUcs4(&indicator, 1);
    }
    return out;
}

FlagDrawing flagDrawingFor(const QString& languageCode) {
    // Held in a local because the get_if pointers below point into it.
    const FlagSpec spec = Language::flagSpecFor(languageCode);
    if (auto* c = std::get_if<CountryFlagSpec>(&spec)) {
        const QString a2 = alpha2Of(c->code);
        if (!a2.isEmpty()) return {FlagKind::country, a2, {}};
    } else if (auto* s = std::get_if<SplitFlagSpec>(&spec)) {
        const QString a = alpha2Of(s->first), b = alpha2Of(s->second);
        // Both halves must resolve; with one missing, the globe is drawn rather than half a flag.
        if (!a.isEmpty() && !b.isEmpty()) return {FlagKind::split, a, b};
    }
    return {FlagKind::globe, {}, {}};
}

// With corner 20 and height 22 the radius is capped at 11, giving 5.5; corner 8 stays under the
// cap and gives 4.
double badgeLabelPadding(double cornerSize, double height) { return std::min(cornerSize, height / 2) / 2; }

}  // namespace lintra
