// Words a person may type to find a language in the pickers: its English name and variants, its
// native name, its name in Spanish, French, German, Italian, Portuguese, Russian, Japanese,
// Chinese and Korean, and the countries and regions where it is spoken. All lower case.

#include "app/domain/language/language_table.h"

#include <cstring>

namespace lintra::language_detail {

namespace {

// Pairs one language code with the text a picker search can look through. Both members are bare
// pointers to string literals, which live as long as the program, so a row owns nothing and
// copying one copies two addresses. The rows are brace-initialised by position and both members
// have the same type, so a row written with its text first and its code second would still
// compile; the lookup would then compare codes with the long text and not find the language. A new
// member belongs at the end, or each row below has to change with it.
struct SearchRow {
    // The key that searchWordsFor compares in full, including case and region part. Most codes are
    // lower case, but "es-ES" is not, so a row's spelling has to be the very one its callers pass.
    // Nothing ties these codes to kLanguageRows at compile time: a misspelt one builds without
    // complaint and shows up only as a null result for that language. Regional and script variants
    // are separate keys with their own rows, as with "ja", "ja-kana" and "ja-romaji", and none of
    // them inherits words from another.
    const char* code;
    // One flat text in which a single space separates words and whole phrases alike. In "new
    // zealand nueva zelanda" nothing marks where the English name stops, so the text can be
    // searched but not split back into a list of names. The text is returned exactly as written,
    // without folding case or accents, which is why some spellings stand here twice: "fr" has both
    // "français" and "francais", "vi" has both "tiếng việt" and "tieng viet". A plain spelling
    // missing from the row is missing from what searchWordsFor returns.
    const char* words;
};

// The compiler joins the adjacent literals of a row into one string and adds nothing between them,
// so each piece but the last must end in a space. In "de" the first piece ends with "alemania "
// and the next starts with "allemagne"; without that space the row would hold "alemaniaallemagne".
// The comma after the closing brace ends a row, while a comma between two pieces would start a
// third initialiser and fail to compile. Much of the text is not ASCII, so the file has to be
// saved and compiled in one agreed encoding, or the bytes of those words change.
const SearchRow kSearchRows[] = {
    {"ar", "arabic arab arabian العربية عربي árabe arabe arabisch arabo árabe арабский アラビア語 アラビア 阿拉伯语 "
           "阿拉伯語 아랍어 saudi arabia arabie saoudite saudi-arabien arabia saudita arábia saudita саудовская аравия "
           "サウジアラビア 沙特阿拉伯 사우디아라비아 egypt egipto égypte ägypten egitto egito египет エジプト 埃及 이집트 "
           "iraq irak irak iraq iraque ирак イラク 伊拉克 이라크 morocco marruecos maroc marokko marocco marrocos "
           "марокко モロッコ 摩洛哥 모로코 algeria argelia algérie algerien algeria argélia алжир アルジェリア 阿尔及利亚 "
           "tunisia túnez tunisie tunesien tunisia tunísia тунис チュニジア 突尼斯 jordan jordania jordanie jordanien "
           "giordania jordânia иордания ヨルダン 约旦 요르단 syria siria syrie syrien síria сирия シリア 叙利亚 시리아 "
           "lebanon líbano liban libanon libano ливан レバノン 黎巴嫩 레바논 united arab emirates uae emiratos dubai "
           "ドバイ 阿联酋 아랍에미리트 qatar catar katar カタール 卡塔尔 카타르 kuwait koweït クウェート 科威特 쿠웨이트 "
           "oman omán オマーン 阿曼 yemen jemen イエメン 也门 sudan sudán soudan スーダン libya libia libye リビア "
           "middle east oriente medio moyen-orient naher osten 中東 中东 중동"},
    {"da", "danish dansk danés danois dänisch danese dinamarquês датский 덴마크어 デンマーク語 デンマーク 丹麦语 丹麥語 "
           "denmark danmark dinamarca danemark dänemark dinamarca дания 丹麦 デンマーク 덴마크 greenland faroe islands"},
    {"de", "german deutsch alemán allemand tedesco alemão немецкий ドイツ語 ドイツ 德语 德語 독일어 germany alemania "
           "allemagne deutschland germania alemanha германия 德国 德國 독일 austria österreich autriche áustria австрия "
           "オーストリア 奥地利 오스트리아 switzerland schweiz suiza suisse svizzera suíça швейцария スイス 瑞士 스위스 "
           "liechtenstein luxembourg luxemburg luxemburgo ルクセンブルク 卢森堡 룩셈부르크 south tyrol"},
    {"en", "english inglés anglais englisch inglese inglês английский 英語 英语 영어 united states usa america "
           "estados unidos états-unis vereinigte staaten stati uniti eua сша アメリカ 米国 美国 미국 united kingdom uk "
           "britain great britain england reino unido royaume-uni vereinigtes königreich regno unito великобритания "
           "イギリス 英国 영국 canada canadá kanada カナダ 加拿大 캐나다 australia australie australien austrália "
           "австралия オーストラリア 澳大利亚 호주 new zealand nueva zelanda nouvelle-zélande neuseeland ニュージーランド "
           "新西兰 뉴질랜드 ireland irlanda irlande irland アイルランド 爱尔兰 아일랜드 singapore シンガポール 新加坡 "
           "싱가포르 india インド 印度 인도 south africa nigeria kenya philippines"},
    {"fi", "finnish suomi finés finlandés finnois finnisch finlandese finlandês финский フィンランド語 フィンランド "
           "芬兰语 芬蘭語 핀란드어 finland finlandia finlande finnland finlândia финляндия 芬兰 핀란드 suomen kieli"},
    {"fr", "french français francais francés französisch francese francês французский フランス語 フランス 法语 法語 "
           "프랑스어 france francia frankreich frança франция 法国 法國 프랑스 belgium belgique bélgica belgien belgio "
           "бельгия ベルギー 比利时 벨기에 switzerland suisse スイス 瑞士 canada québec quebec カナダ 加拿大 캐나다 "
           "luxembourg monaco senegal sénégal côte d'ivoire ivory coast cameroon cameroun congo haiti haïti "
           "madagascar mali africa afrique"},
    {"ka", "georgian ქართული kartuli georgiano géorgien georgisch georgiano georgiano грузинский ジョージア語 "
           "グルジア語 格鲁吉亚语 喬治亞語 조지아어 georgia géorgie georgien грузия ジョージア グルジア 格鲁吉亚 조지아 "
           "tbilisi"},
    {"km", "khmer cambodian ខ្មែរ jemer camboyano khmer cambodgien khmer kambodschanisch khmer cambogiano khmer "
           "cambojano кхмерский クメール語 カンボジア語 高棉语 高棉語 크메르어 cambodia camboya cambodge kambodscha "
           "cambogia camboja камбоджа カンボジア 柬埔寨 캄보디아 phnom penh"},
    {"hi", "hindi हिन्दी हिंदी hindú hindi hindi hindi hindi хинди ヒンディー語 ヒンディー 印地语 印地語 힌디어 india "
           "indien inde índia индия インド 印度 인도 bharat hindustan nepal fiji"},
    {"id", "indonesian bahasa indonesia indonesio indonésien indonesisch indonesiano indonésio индонезийский "
           "インドネシア語 インドネシア 印尼语 印度尼西亚语 印尼語 인도네시아어 indonesia indonésie indonesien "
           "indonésia индонезия 印度尼西亚 印尼 인도네시아 jakarta bali java"},
    {"it", "italian italiano italien italienisch italiano italiano итальянский イタリア語 イタリア 意大利语 義大利語 "
           "이탈리아어 italy italia italie italien itália италия 意大利 義大利 이탈리아 san marino vatican vaticano "
           "switzerland svizzera ticino"},
    {"ja", "japanese 日本語 にほんご nihongo japonés japonais japanisch giapponese japonês японский 日本 日语 日語 "
           "일본어 japan japón japon japan giappone japão япония にっぽん 일본 tokyo 東京"},
    {"ja-kana", "japanese hiragana kana ひらがな かな にほんご 日本語 japonés japonais japanisch giapponese japonês "
                "японский хирагана 平假名 日语 일본어 히라가나 japan 日本 easy japanese やさしいにほんご"},
    {"ja-romaji", "japanese romaji romanized japanese latin japanese ローマ字 ろーまじ 日本語 japonés romaji "
                  "japonais romaji japanisch romaji giapponese romaji japonês romaji японский ромадзи 罗马字 "
                  "日语罗马字 로마자 일본어 hepburn japan 日本"},
    {"ko", "korean 한국어 한국말 조선말 coreano coréen koreanisch coreano coreano корейский 韓国語 朝鮮語 ハングル "
           "韩语 韓語 朝鲜语 south korea korea corea del sur corée du sud südkorea corea del sud coreia do sul "
           "южная корея корея 韓国 韩国 한국 대한민국 north korea 북한 seoul 서울"},
    {"ms", "malay malaysian bahasa melayu melayu malayo malais malaiisch malese malaio малайский マレー語 マレーシア語 "
           "马来语 馬來語 말레이어 malaysia malasia malaisie malaysia malesia malásia малайзия マレーシア 马来西亚 "
           "馬來西亞 말레이시아 brunei singapore kuala lumpur"},
    {"nl", "dutch nederlands neerlandés holandés néerlandais niederländisch holländisch olandese neerlandese "
           "holandês neerlandês нидерландский голландский オランダ語 オランダ 荷兰语 荷蘭語 네덜란드어 netherlands "
           "holland países bajos pays-bas niederlande paesi bassi países baixos нидерланды 荷兰 荷蘭 네덜란드 "
           "belgium flemish vlaams flamand belgië suriname curaçao aruba"},
    {"ps", "pashto pushto pashtu پښتو pastún pachto paschtu pashtu pashto пушту パシュトー語 パシュトゥー語 普什图语 "
           "普什圖語 파슈토어 afghanistan afganistán afghanistan afghanistan afghanistan afeganistão афганистан "
           "アフガニスタン 阿富汗 아프가니스탄 pakistan パキスタン 巴基斯坦 파키스탄 kabul"},
    {"ru", "russian русский русский язык ruso russe russisch russo russo русский ロシア語 ロシア 俄语 俄語 러시아어 "
           "russia rusia russie russland russia rússia россия 俄罗斯 俄羅斯 러시아 belarus беларусь kazakhstan "
           "казахстан kyrgyzstan кыргызстан ukraine moscow москва"},
    {"si", "sinhala sinhalese සිංහල cingalés singhalais singhalesisch singalese cingalês сингальский シンハラ語 "
           "僧伽罗语 僧伽羅語 싱할라어 sri lanka ceylon スリランカ 斯里兰卡 스리랑카 шри-ланка colombo"},
    {"sl", "slovenian slovene slovenščina esloveno slovène slowenisch sloveno esloveno словенский スロベニア語 "
           "斯洛文尼亚语 斯洛維尼亞語 슬로베니아어 slovenia eslovenia slovénie slowenien slovenia eslovênia словения "
           "スロベニア 斯洛文尼亚 슬로베니아 ljubljana"},
    {"es-ES", "spanish castilian español castellano espagnol spanisch spagnolo espanhol испанский スペイン語 スペイン "
              "西班牙语 西班牙語 스페인어 spain españa espagne spanien spagna espanha испания 西班牙 스페인 madrid "
              "barcelona europe"},
    {"es-419", "spanish latin american spanish español latinoamericano latinoamérica espagnol d'amérique latine "
               "lateinamerikanisches spanisch spagnolo latinoamericano espanhol latino-americano испанский "
               "латинская америка 中南米スペイン語 ラテンアメリカ 拉丁美洲西班牙语 拉美西班牙語 중남미 스페인어 mexico "
               "méxico mexique mexiko messico メキシコ 墨西哥 멕시코 argentina argentine argentinien アルゼンチン 阿根廷 "
               "아르헨티나 colombia colombie kolumbien コロンビア 哥伦比亚 콜롬비아 chile chili チリ 智利 칠레 peru perú "
               "pérou ペルー 秘鲁 페루 venezuela ベネズエラ 委内瑞拉 cuba キューバ 古巴 ecuador bolivia uruguay "
               "paraguay guatemala honduras el salvador nicaragua costa rica panama panamá puerto rico dominican "
               "republic america latina latam"},
    {"zh-cn", "chinese simplified chinese mandarin 简体中文 中文 汉语 普通话 chino simplificado mandarín chinois "
              "simplifié mandarin chinesisch vereinfacht cinese semplificato chinês simplificado китайский "
              "упрощённый 中国語 簡体字 中国 북경어 중국어 간체 china mainland china chine 中国大陆 中國 중국 beijing "
              "北京 shanghai 上海 singapore 新加坡 malaysia"},
    {"zh-hk", "chinese traditional chinese hong kong cantonese 繁體中文 香港 粵語 廣東話 中文 chino tradicional "
              "hong kong cantonés chinois traditionnel hong kong cantonais chinesisch traditionell hongkong "
              "kantonesisch cinese tradizionale hong kong cantonese chinês tradicional hong kong cantonês "
              "китайский гонконг кантонский 中国語 香港 広東語 繁体字 繁体中文 粤语 중국어 홍콩 광둥어 macau macao 澳門"},
    {"zh-tw", "chinese traditional chinese taiwanese mandarin 繁體中文 中文 國語 華語 台灣 臺灣 chino tradicional "
              "taiwán chinois traditionnel taïwan chinesisch traditionell taiwan cinese tradizionale taiwan chinês "
              "tradicional taiwan китайский тайвань 中国語 台湾 繁体字 台湾華語 繁体中文 台湾 중국어 번체 대만 taipei 台北"},
    {"th", "thai ไทย ภาษาไทย tailandés thaï thailändisch tailandese tailandês тайский タイ語 タイ 泰语 泰語 태국어 "
           "thailand tailandia thaïlande thailand tailandia tailândia таиланд 泰国 泰國 태국 bangkok siam"},
    {"ur", "urdu اردو urdu ourdou urdu urdu urdu урду ウルドゥー語 ウルドゥ語 乌尔都语 烏爾都語 우르두어 pakistan "
           "paquistán pakistan pakistan pakistan paquistão пакистан パキスタン 巴基斯坦 파키스탄 india インド 印度 인도 "
           "karachi lahore islamabad"},
    {"vi", "vietnamese tiếng việt tieng viet vietnamita vietnamien vietnamesisch vietnamita vietnamita вьетнамский "
           "ベトナム語 ベトナム 越南语 越南語 베트남어 vietnam viet nam vietnam viêt nam vietnam vietnã вьетнам 越南 "
           "베트남 hanoi ho chi minh saigon"},
    {"af", "afrikaans afrikáans afrikaans afrikaans afrikaans africâner африкаанс アフリカーンス語 南非荷兰语 南非語 "
           "아프리칸스어 south africa sudáfrica afrique du sud südafrika sudafrica áfrica do sul южная африка "
           "南アフリカ 南非 남아프리카 namibia namibie ナミビア 纳米比亚"},
    {"am", "amharic አማርኛ amárico amharique amharisch amarico amárico амхарский アムハラ語 阿姆哈拉语 阿姆哈拉語 "
           "암하라어 ethiopia etiopía éthiopie äthiopien etiopia etiópia эфиопия エチオピア 埃塞俄比亚 衣索比亞 "
           "에티오피아 addis ababa"},
    {"az", "azerbaijani azeri azərbaycan dili azərbaycanca azerbaiyano azerí azerbaïdjanais azéri aserbaidschanisch "
           "azerbaigiano azerbaijano азербайджанский アゼルバイジャン語 阿塞拜疆语 亞塞拜然語 아제르바이잔어 "
           "azerbaijan azerbaiyán azerbaïdjan aserbaidschan azerbaigian azerbaijão азербайджан アゼルバイジャン "
           "阿塞拜疆 아제르바이잔 baku iran"},
    {"bn", "bengali bangla বাংলা bengalí bengali bengalisch bengalese bengali бенгальский ベンガル語 孟加拉语 孟加拉語 "
           "벵골어 bangladesh bangladés bangladesh bangladesch bangladesh bangladesh бангладеш バングラデシュ 孟加拉国 "
           "방글라데시 india west bengal インド 印度 dhaka kolkata"},
    {"bs", "bosnian bosanski bosnio bosniaque bosnisch bosniaco bósnio боснийский ボスニア語 波斯尼亚语 波士尼亞語 "
           "보스니아어 bosnia and herzegovina bosnia bosnia y herzegovina bosnie-herzégovine bosnien und herzegowina "
           "bosnia ed erzegovina bósnia e herzegovina босния и герцеговина ボスニア・ヘルツェゴビナ 波斯尼亚和黑塞哥维那 "
           "보스니아 헤르체고비나 sarajevo"},
    {"ca", "catalan català catalán catalan katalanisch catalano catalão каталанский カタルーニャ語 カタロニア語 "
           "加泰罗尼亚语 加泰隆尼亞語 카탈루냐어 catalonia cataluña catalunya catalogne katalonien catalogna "
           "catalunha каталония カタルーニャ 加泰罗尼亚 카탈루냐 andorra valencia balearic islands barcelona"},
    {"cs", "czech čeština česky checo tchèque tschechisch ceco tcheco чешский チェコ語 チェコ 捷克语 捷克語 체코어 "
           "czech republic czechia república checa chequia république tchèque tchéquie tschechien repubblica ceca "
           "cechia república checa tchéquia чехия 捷克 체코 prague praha"},
    {"cy", "welsh cymraeg galés gallois walisisch gallese galês валлийский ウェールズ語 威尔士语 威爾斯語 웨일스어 "
           "wales gales pays de galles wales galles país de gales уэльс ウェールズ 威尔士 웨일스 united kingdom "
           "cardiff"},
    {"el", "greek ελληνικά ελληνική griego grec griechisch greco grego греческий ギリシャ語 ギリシア語 希腊语 希臘語 "
           "그리스어 greece grecia grèce griechenland grecia grécia греция ギリシャ 希腊 希臘 그리스 cyprus chipre "
           "chypre zypern cipro キプロス 塞浦路斯 athens αθήνα ελλάδα"},
    {"et", "estonian eesti eesti keel estonio estonien estnisch estone estoniano эстонский エストニア語 爱沙尼亚语 "
           "愛沙尼亞語 에스토니아어 estonia estonie estland estónia эстония エストニア 爱沙尼亚 에스토니아 tallinn"},
    {"fa", "persian farsi فارسی persa persan farsi persisch persiano persa персидский фарси ペルシア語 ペルシャ語 "
           "波斯语 波斯語 페르시아어 iran irán iran iran iran irã иран イラン 伊朗 이란 afghanistan dari tajikistan "
           "tehran"},
    {"fil", "filipino tagalog pilipino wikang filipino filipino tagalo philippin tagalog philippinisch tagalog "
            "filippino tagalog filipino tagalo филиппинский тагальский フィリピン語 タガログ語 菲律宾语 他加禄语 "
            "菲律賓語 필리핀어 타갈로그어 philippines filipinas philippines philippinen filippine filipinas филиппины "
            "フィリピン 菲律宾 필리핀 manila"},
    {"gu", "gujarati ગુજરાતી guyaratí goudjarati gujarati gujarati guzerate гуджарати グジャラート語 古吉拉特语 "
           "古吉拉特語 구자라트어 india gujarat inde indien インド 印度 인도 ahmedabad"},
    {"he", "hebrew עברית ivrit hebreo hébreu hebräisch ebraico hebraico иврит ヘブライ語 ヘブル語 希伯来语 希伯來語 "
           "히브리어 israel israël israele израиль イスラエル 以色列 이스라엘 jerusalem tel aviv"},
    {"hr", "croatian hrvatski croata croate kroatisch croato croata хорватский クロアチア語 克罗地亚语 克羅埃西亞語 "
           "크로아티아어 croatia croacia croatie kroatien croazia croácia хорватия クロアチア 克罗地亚 크로아티아 "
           "zagreb bosnia"},
    {"hu", "hungarian magyar húngaro hongrois ungarisch ungherese húngaro венгерский ハンガリー語 匈牙利语 匈牙利語 "
           "헝가리어 hungary hungría hongrie ungarn ungheria hungria венгрия ハンガリー 匈牙利 헝가리 budapest"},
    {"hy", "armenian հայերեն hayeren armenio arménien armenisch armeno armênio армянский アルメニア語 亚美尼亚语 "
           "亞美尼亞語 아르메니아어 armenia arménie armenien arménia армения アルメニア 亚美尼亚 아르메니아 yerevan"},
    {"is", "icelandic íslenska islenska islandés islandais isländisch islandese islandês исландский アイスランド語 "
           "冰岛语 冰島語 아이슬란드어 iceland islandia islande island islanda islândia исландия アイスランド 冰岛 "
           "아이슬란드 reykjavik"},
    {"kk", "kazakh қазақ тілі қазақша kazajo kazakh kasachisch kazako cazaque казахский カザフ語 哈萨克语 哈薩克語 "
           "카자흐어 kazakhstan kazajistán kazakhstan kasachstan kazakistan cazaquistão казахстан カザフスタン "
           "哈萨克斯坦 카자흐스탄 astana almaty"},
    {"kn", "kannada ಕನ್ನಡ canarés kannada kannada kannada canarim каннада カンナダ語 卡纳达语 卡納達語 칸나다어 india "
           "karnataka inde indien インド 印度 인도 bangalore bengaluru"},
    {"lo", "lao laotian ລາວ laosiano lao laotisch lao laosiano лаосский ラオ語 ラオス語 老挝语 寮語 라오어 laos "
           "laos laos laos laos laos лаос ラオス 老挝 寮國 라오스 vientiane"},
    {"lt", "lithuanian lietuvių lietuvių kalba lituano lituanien litauisch lituano lituano литовский リトアニア語 "
           "立陶宛语 立陶宛語 리투아니아어 lithuania lituania lituanie litauen lituania lituânia литва リトアニア 立陶宛 "
           "리투아니아 vilnius"},
    {"lv", "latvian lettish latviešu latviešu valoda letón letton lettisch lettone letão латышский ラトビア語 "
           "拉脱维亚语 拉脫維亞語 라트비아어 latvia letonia lettonie lettland lettonia letônia латвия ラトビア 拉脱维亚 "
           "라트비아 riga"},
    {"mk", "macedonian македонски makedonski macedonio macédonien mazedonisch macedone macedônio македонский "
           "マケドニア語 马其顿语 馬其頓語 마케도니아어 north macedonia macedonia del norte macédoine du nord "
           "nordmazedonien macedonia del nord macedônia do norte северная македония 北マケドニア 北马其顿 북마케도니아 "
           "skopje"},
    {"ml", "malayalam മലയാളം malayalam malayalam malayalam malayalam malaiala малаялам マラヤーラム語 马拉雅拉姆语 "
           "馬拉雅拉姆語 말라얄람어 india kerala inde indien インド 印度 인도"},
    {"mn", "mongolian монгол монгол хэл mongol mongol mongolisch mongolo mongol монгольский モンゴル語 蒙古语 蒙古語 "
           "몽골어 mongolia mongolie mongolei mongólia монголия モンゴル 蒙古 몽골 ulaanbaatar inner mongolia"},
    {"mr", "marathi मराठी maratí marathe marathi marathi marata маратхи マラーティー語 马拉地语 馬拉地語 마라티어 "
           "india maharashtra inde indien インド 印度 인도 mumbai pune"},
    {"mt", "maltese malti maltés maltais maltesisch maltese maltês мальтийский マルタ語 马耳他语 馬爾他語 몰타어 malta "
           "malte malta мальта マルタ 马耳他 몰타 valletta"},
    {"my", "burmese myanmar မြန်မာ မြန်မာစာ birmano birman birmanisch birmano birmanês бирманский ビルマ語 "
           "ミャンマー語 缅甸语 緬甸語 버마어 미얀마어 myanmar burma birmania birmanie myanmar birmânia мьянма бирма "
           "ミャンマー ビルマ 缅甸 미얀마 yangon"},
    {"nb", "norwegian norsk bokmål norsk bokmal noruego norvégien norwegisch norvegese norueguês норвежский "
           "ノルウェー語 挪威语 挪威語 노르웨이어 norway noruega norvège norwegen norvegia noruega норвегия ノルウェー "
           "挪威 노르웨이 oslo nynorsk"},
    {"ne", "nepali nepalese नेपाली nepalí népalais nepalesisch nepalese nepalês непальский ネパール語 尼泊尔语 "
           "尼泊爾語 네팔어 nepal nepal népal nepal nepal nepal непал ネパール 尼泊尔 네팔 kathmandu india bhutan"},
    {"pa", "punjabi panjabi ਪੰਜਾਬੀ پنجابی panyabí pendjabi pandschabi punjabi panjabi панджаби パンジャーブ語 "
           "パンジャブ語 旁遮普语 旁遮普語 펀자브어 india punjab pakistan inde pakistan indien pakistan インド パキスタン "
           "印度 巴基斯坦 인도 파키스탄 amritsar lahore"},
    {"pl", "polish polski język polski polaco polonais polnisch polacco polonês польский ポーランド語 波兰语 波蘭語 "
           "폴란드어 poland polonia pologne polen polonia polônia польша ポーランド 波兰 폴란드 warsaw warszawa"},
    {"pt-br", "portuguese brazilian portuguese português brasileiro português do brasil portugués brasileño "
              "portugais brésilien brasilianisches portugiesisch portoghese brasiliano португальский бразилия "
              "ブラジルポルトガル語 ポルトガル語 巴西葡萄牙语 葡萄牙語 포르투갈어 브라질 brazil brasil brésil brasilien "
              "brasile бразилия ブラジル 巴西 브라질 são paulo rio de janeiro"},
    {"pt-pt", "portuguese european portuguese português europeu português de portugal portugués europeo portugais "
              "européen europäisches portugiesisch portoghese europeo португальский португалия ポルトガル語 "
              "欧州ポルトガル語 葡萄牙语 葡萄牙語 포르투갈어 portugal portugal portugal portugal portogallo "
              "португалия ポルトガル 葡萄牙 포르투갈 lisbon lisboa angola mozambique moçambique cabo verde"},
    {"ro", "romanian română limba română rumano roumain rumänisch rumeno romeno румынский ルーマニア語 罗马尼亚语 "
           "羅馬尼亞語 루마니아어 romania rumania roumanie rumänien romania romênia румыния ルーマニア 罗马尼亚 "
           "루마니아 moldova moldavia moldavie bucharest"},
    {"sk", "slovak slovenčina slovensky eslovaco slovaque slowakisch slovacco eslovaco словацкий スロバキア語 "
           "斯洛伐克语 斯洛伐克語 슬로바키아어 slovakia eslovaquia slovaquie slowakei slovacchia eslováquia словакия "
           "スロバキア 斯洛伐克 슬로바키아 bratislava"},
    {"sq", "albanian shqip gjuha shqipe albanés albanais albanisch albanese albanês албанский アルバニア語 "
           "阿尔巴尼亚语 阿爾巴尼亞語 알바니아어 albania albanie albanien albânia албания アルバニア 阿尔巴尼亚 "
           "알바니아 kosovo kosova tirana"},
    {"sr-cyrl", "serbian српски srpski serbio serbe serbisch serbo sérvio сербский セルビア語 塞尔维亚语 塞爾維亞語 "
                "세르비아어 serbia serbie serbien sérvia сербия セルビア 塞尔维亚 세르비아 montenegro belgrade "
                "beograd cyrillic"},
    {"sv", "swedish svenska sueco suédois schwedisch svedese sueco шведский スウェーデン語 瑞典语 瑞典語 스웨덴어 "
           "sweden suecia suède schweden svezia suécia швеция スウェーデン 瑞典 스웨덴 finland åland stockholm"},
    {"sw", "swahili kiswahili suajili swahili suaheli swahili suaíli суахили スワヒリ語 斯瓦希里语 斯瓦希里語 스와힐리어 "
           "tanzania tanzanie tansania tanzânia танзания タンザニア 坦桑尼亚 탄자니아 kenya kenia quênia кения ケニア "
           "肯尼亚 케냐 uganda rwanda congo east africa nairobi"},
    {"ta", "tamil தமிழ் tamil tamoul tamil tamil tâmil тамильский タミル語 泰米尔语 坦米爾語 타밀어 india tamil nadu "
           "inde indien インド 印度 인도 sri lanka スリランカ 斯里兰卡 singapore malaysia chennai"},
    {"te", "telugu తెలుగు telugu télougou telugu telugu telugu телугу テルグ語 泰卢固语 泰盧固語 텔루구어 india "
           "andhra pradesh telangana inde indien インド 印度 인도 hyderabad"},
    {"tr", "turkish türkçe turkce turco turc türkisch turco turco турецкий トルコ語 土耳其语 土耳其語 튀르키예어 "
           "터키어 turkey türkiye turquía turquie türkei turchia turquia турция トルコ 土耳其 튀르키예 터키 cyprus "
           "istanbul ankara"},
    {"uk", "ukrainian українська українська мова ucraniano ukrainien ukrainisch ucraino ucraniano украинский "
           "ウクライナ語 乌克兰语 烏克蘭語 우크라이나어 ukraine ucrania ukraine ukraine ucraina ucrânia украина "
           "ウクライナ 乌克兰 우크라이나 kyiv kiev київ"},
};

}  // namespace

// Finds the row whose code equals the argument and hands out its text without copying. The pointer
// refers to a literal, so the caller may keep it for the life of the program and must not free it.
// The argument must be a non-null, zero-terminated string, because it goes straight to strcmp. No
// alias, case or region is resolved here: "pt-br" and "pt-pt" have rows, while "pt" gives null, so
// a tag has to be brought to its table code first. The table is constant and the function keeps no
// state, so concurrent calls do not disturb each other.
const char* searchWordsFor(const char* code) {
    // The loop takes its bounds from the array's type, so a row can be added or removed without
    // touching a count or an end marker. Rows are tried in table order and the first equal code
    // wins. Codes are unique at present, so order affects only how many comparisons a call makes:
    // "ar" is found at once, "uk" after all the others, and an unknown code costs a pass over the
    // whole table. If a code were entered twice, the second row's words would never be returned,
    // so extra words belong in the existing row.
    for (const auto& row : kSearchRows) {
        // strcmp compares the characters, whereas == on the two pointers would compare addresses
        // and could fail for equal text held in different places. The match covers the whole
        // string and is case-sensitive: "ja" does not stop at the "ja-kana" row, and "es-es"
        // differs from "es-ES" at the fourth character, so it falls through to null. Words play no
        // part in the choice. They are shared freely between rows, as "switzerland" is by "de",
        // "fr" and "it", so one country name can lead to several languages.
        if (std::strcmp(row.code, code) == 0) return row.words;
    }
    // Null tells "no row" apart from a row with text, so a language can be left out of this table
    // without an error here. Callers have to allow for it before treating the result as a C
    // string.
    return nullptr;
}

}  // namespace lintra::language_detail
