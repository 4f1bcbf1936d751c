#!/usr/bin/env python3
"""Writes the sample collection in docs/ and its EXPECTED groups.

Run once; the output is committed. Each base text is written here by hand;
its near-duplicates are made by small edits, by re-wrapping lines, by
changing letter case, or by decomposing accented letters (NFD). Every
variant that differs from its base only in case or normalization is checked
here to have the same canonical text (NFC, then lowercase) as its base.
"""
import os
import textwrap
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(HERE, "docs")

LIGHTHOUSE = """The old lighthouse on the northern cape was built in 1871 from granite
blocks carried by boat from the quarry across the bay. For almost a century
a keeper and his family lived in the small house beside the tower, trimming
the wick every evening and winding the clockwork that turned the lens.
When the light was finally automated, the family moved to the village, and
the house became a museum where visitors can climb the narrow stairs, look
at the brass lamp and read the logbooks that recorded every storm and every
ship that passed the rocks at night."""

LIGHTHOUSE_NOTES = """The old lighthouse on the northern cape was built in 1871 from granite
blocks carried by boat from the quarry across the bay. For almost a century
a keeper and his family lived in the small house beside the tower. Today the
council wants to sell the building, and a group of neighbours has started
collecting money to keep it open: they sell postcards at the harbour, hold a
concert in the church every summer and ask each visitor for a small gift
towards a new roof, new windows and a proper path along the cliff."""

BREAD = """To bake a simple loaf, mix five hundred grams of flour with ten grams of
salt and seven grams of dried yeast. Pour in three hundred and twenty
millilitres of warm water and stir until the dough comes together. Knead it
on a floured table for ten minutes, until it feels smooth and springs back
when pressed. Leave it in a covered bowl for an hour, shape it into a round,
let it rise again for forty minutes and bake it in a hot oven for about half
an hour, until the crust is brown and the bottom sounds hollow."""

LIBRARY = """From the first of March the town library opens at nine in the morning
and closes at seven in the evening on weekdays. On Saturdays it opens at ten
and closes at two. The reading room on the first floor stays quiet at all
times, and the children's corner has story hours every Wednesday afternoon.
Books may be borrowed for three weeks and renewed twice, in person, by
telephone or on the library's website, unless another reader has reserved
them. Please return overdue books as soon as you can."""

BICYCLE = """Dear Martha, thank you for lending me your bicycle last week. I rode it
to the market every morning and once all the way to the lake, where I
swam until the sun went down behind the hills. The front brake squeaks a
little, so I took it to the shop on Mill Street and they adjusted it for
free. I left the bicycle in your shed with a full tyre pump and a new bell,
because the old one had rusted. I hope we can ride together in the autumn."""

WEATHER = """Tomorrow will start cloudy with patchy fog in the valleys, clearing by
late morning to leave a mostly sunny afternoon. Winds will be light and
variable, turning westerly in the evening. Highs will reach twenty-two
degrees inland and nineteen on the coast. Overnight, clouds will thicken
from the west and light rain is expected before dawn, spreading east during
Thursday. The weekend looks cooler and unsettled, with showers and
occasional thunder, especially in the hills."""

RIVER = """The river rises in a peat bog high on the moor and falls quickly through
a narrow wooded gorge before it widens into the farmland of the lower
valley. Otters have returned in recent years, and in early spring salmon can
be seen leaping at the weir below the mill. A footpath follows the left
bank for eleven miles, crossing old stone bridges and passing two inns,
and walkers are asked to close every gate behind them and keep dogs on a
lead during the lambing season."""

JARDIN = """Au fond du jardin, derrière le vieux mur de pierre, il y a un verger où
poussent des pommiers, des poiriers et un cerisier que mon grand-père a
planté l'année de ma naissance. Chaque été, nous récoltons les cerises
ensemble, puis ma grand-mère prépare des confitures et une tarte qu'elle
partage avec les voisins. En automne, les feuilles dorées couvrent
l'herbe, et les enfants du quartier viennent ramasser les pommes tombées
pour les apporter au marché du samedi, où elles sont vendues au profit de
l'école."""

BAHNHOF = """Der kleine Bahnhof am Rand des Dorfes wurde im Jahr 1903 eröffnet und
diente lange Zeit vor allem den Bauern, die ihre Milch und ihr Getreide in
die Stadt schickten. Heute halten hier nur noch zwei Züge pro Stunde, doch
das Gebäude ist schön renoviert worden: Im ehemaligen Wartesaal gibt es ein
Café mit selbstgebackenem Kuchen, und im Sommer können Reisende auf der
Terrasse sitzen, während sie auf den Zug warten. Über die Gleise führt eine
schmale Brücke zu den Wiesen am Fluss, wo Störche brüten."""

LIMANI = """Στο μικρό λιμάνι του νησιού οι ψαράδες επιστρέφουν κάθε πρωί με τις
βάρκες τους γεμάτες ψάρια. Οι γυναίκες καθαρίζουν τα δίχτυα στην προκυμαία,
ενώ τα παιδιά τρέχουν ανάμεσα στα καλάθια και οι γάτες περιμένουν υπομονετικά
για ένα κομμάτι. Το μεσημέρι οι ταβέρνες γεμίζουν με κόσμο, και η μυρωδιά
του ψητού χταποδιού απλώνεται σε όλο τον δρόμο. Το απόγευμα ο ήλιος δύει
πίσω από τον λόφο με τα ανεμόμυλα, και ο καπετάνιος του πλοίου σφυρίζει για
τελευταία φορά πριν φύγει για τον Πειραιά."""

OLIVES = """Η συγκομιδή της ελιάς αρχίζει στα τέλη του φθινοπώρου, όταν οι καρποί
έχουν πάρει ένα βαθύ μωβ χρώμα. Οικογένειες ολόκληρες απλώνουν μεγάλα
δίχτυα κάτω από τα δέντρα και χτυπούν απαλά τα κλαδιά με μακριά ξύλα. Οι
ελιές μεταφέρονται σε σακιά στο ελαιοτριβείο του χωριού, όπου το φρέσκο
λάδι τρέχει πράσινο και θολό. Το βράδυ όλοι μαζεύονται γύρω από τη φωτιά,
δοκιμάζουν το καινούργιο λάδι πάνω σε ζεστό ψωμί και λένε ιστορίες."""

ZIMA = """Зима в нашем городе начинается рано: уже в конце октября выпадает первый
снег, и дети достают из сараев санки и лыжи. Река замерзает к середине
декабря, и по выходным на льду собираются рыбаки с ящиками и длинными
удочками. Вечером в окнах загораются огни, на улицах пахнет дымом и
свежим хлебом из пекарни на площади. Старики говорят, что раньше морозы
были сильнее, а сугробы выше заборов, но каждый год кто-нибудь всё равно
лепит у школы огромного снеговика с морковкой вместо носа."""

POEZD = """Поезд отправился с вокзала ровно в полночь. В купе нас было четверо:
пожилая учительница, молодой инженер, ехавший на новую стройку, девочка с
котёнком в корзинке и я. Сначала все молчали, глядя в тёмное окно, но
потом проводница принесла чай в стаканах с подстаканниками, и разговор
завязался сам собой. Инженер рассказывал о мостах, учительница о своих
учениках, а девочка спрашивала, скоро ли утро и будет ли там море."""

SIJANG = """우리 동네 전통 시장은 아침 일찍부터 사람들로 붐빈다. 입구에는 할머니들이
직접 기른 채소와 나물을 작은 바구니에 담아 팔고, 안쪽 골목에는 생선 가게와
떡집이 줄지어 있다. 점심때가 되면 국밥 집 앞에 긴 줄이 생기고, 뜨거운
김이 골목 가득 퍼진다. 상인들은 단골손님의 이름을 기억하고, 물건을 살
때마다 덤을 조금씩 얹어 준다. 해가 지면 가게들이 하나둘 불을 끄고, 시장은
다음 날 아침을 기다리며 조용해진다."""

SAN = """가을이 되면 많은 사람들이 단풍을 보러 산에 오른다. 등산로 입구에서
따뜻한 차를 한 잔 마시고 천천히 걷기 시작하면, 붉은 잎과 노란 잎이 바람에
흔들리며 길 위로 떨어진다. 정상 근처의 바위에 앉아 도시락을 먹으며 멀리
보이는 마을과 강을 내려다보는 시간은 언제나 특별하다. 내려오는 길에는
작은 절에 들러 종소리를 듣고, 마을 식당에서 파전과 막걸리로 하루를
마무리한다."""

PHO = """Mỗi buổi sáng, quán phở đầu ngõ mở cửa từ lúc trời còn tối. Bà chủ quán
đã ninh nồi nước dùng từ tối hôm trước với xương bò, quế, hồi và gừng
nướng, nên mùi thơm lan khắp cả con phố. Khách quen ngồi trên những chiếc
ghế nhựa thấp, gọi một tô phở tái chín, thêm rau thơm, chanh và ớt tươi.
Người đi làm ăn vội rồi đi, còn các cụ già thì ngồi lại uống trà đá, đọc
báo và bàn chuyện thời sự cho đến khi mặt trời lên cao."""


def nfc(s):
    return unicodedata.normalize("NFC", s)


def nfd(s):
    return unicodedata.normalize("NFD", s)


def canonical(s):
    return nfc(nfc(s).lower())


def wrap(text, width):
    return "\n".join(textwrap.wrap(" ".join(text.split()), width)) + "\n"


def replace(text, *edits):
    for old, new in edits:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    return text


def same_canonical(variant, base):
    assert canonical(variant).split() == canonical(base).split(), "variant drifted"
    return variant


DOCUMENTS = {
    # Small edits, re-wrapping and ASCII case.
    "en-lighthouse-1.txt": wrap(LIGHTHOUSE, 72),
    "en-lighthouse-2.txt": wrap(
        replace(LIGHTHOUSE, ("in 1871", "in 1872"), ("brass lamp", "bronze lamp")), 72
    ),
    "en-lighthouse-3.txt": same_canonical(
        wrap(LIGHTHOUSE.replace("The old lighthouse", "THE OLD LIGHTHOUSE"), 50)
        .replace("\n", "  \n")
        + "\n\n",
        LIGHTHOUSE,
    ),
    "en-lighthouse-notes.txt": wrap(LIGHTHOUSE_NOTES, 72),
    "en-bread-1.txt": wrap(BREAD, 76),
    "en-bread-2.txt": wrap(
        replace(
            BREAD,
            ("ten minutes", "eight minutes"),
            ("forty minutes", "thirty minutes"),
        ),
        76,
    ),
    "en-library-hours-1.txt": wrap(LIBRARY, 72),
    "en-library-hours-2.txt": same_canonical(wrap(LIBRARY, 40), LIBRARY),
    "en-bicycle.txt": wrap(BICYCLE, 72),
    "en-weather.txt": wrap(WEATHER, 72),
    "en-river.txt": wrap(RIVER, 72),
    "en-river-revised.txt": wrap(
        replace(
            RIVER,
            ("peat bog", "mossy spring"),
            ("narrow wooded gorge", "deep rocky gorge"),
            ("in early spring", "in late autumn"),
            ("eleven miles", "nine miles"),
            ("two inns", "a chapel"),
        ),
        72,
    ),
    # Precomposed versus decomposed accents.
    "fr-jardin-nfc.txt": nfc(wrap(JARDIN, 72)),
    "fr-jardin-nfd.txt": same_canonical(nfd(wrap(JARDIN, 72)), JARDIN),
    "de-bahnhof-1.txt": nfc(wrap(BAHNHOF, 72)),
    "de-bahnhof-2-nfd.txt": nfd(wrap(replace(BAHNHOF, ("zwei Züge", "drei Züge")), 72)),
    "vi-pho-nfc.txt": nfc(wrap(PHO, 72)),
    "vi-pho-nfd.txt": same_canonical(nfd(wrap(PHO, 72)), PHO),
    # Greek: an edit, and the whole text in capitals (final sigma included).
    "el-limani-1.txt": wrap(LIMANI, 72),
    "el-limani-2.txt": wrap(replace(LIMANI, ("κάθε πρωί", "κάθε βράδυ")), 72),
    "el-limani-capitals.txt": same_canonical(wrap(LIMANI, 72).upper(), LIMANI),
    "el-olives.txt": wrap(OLIVES, 72),
    # Russian: an edit, and every word capitalised.
    "ru-zima-1.txt": wrap(ZIMA, 72),
    "ru-zima-2.txt": wrap(replace(ZIMA, ("в конце октября", "в начале ноября")), 72),
    "ru-zima-title.txt": same_canonical(
        " ".join(w[:1].upper() + w[1:] for w in wrap(ZIMA, 72).split(" ")), ZIMA
    ),
    "ru-poezd.txt": wrap(POEZD, 72),
    # Korean: an edit, and the syllables decomposed into conjoining jamo.
    "ko-sijang-1.txt": wrap(SIJANG, 60),
    "ko-sijang-2.txt": wrap(replace(SIJANG, ("아침 일찍부터", "새벽부터")), 60),
    "ko-sijang-jamo.txt": same_canonical(nfd(wrap(SIJANG, 60)), SIJANG),
    "ko-san.txt": wrap(SAN, 60),
}

GROUPS = [
    ["en-lighthouse-1.txt", "en-lighthouse-2.txt", "en-lighthouse-3.txt"],
    ["en-bread-1.txt", "en-bread-2.txt"],
    ["en-library-hours-1.txt", "en-library-hours-2.txt"],
    ["fr-jardin-nfc.txt", "fr-jardin-nfd.txt"],
    ["de-bahnhof-1.txt", "de-bahnhof-2-nfd.txt"],
    ["vi-pho-nfc.txt", "vi-pho-nfd.txt"],
    ["el-limani-1.txt", "el-limani-2.txt", "el-limani-capitals.txt"],
    ["ru-zima-1.txt", "ru-zima-2.txt", "ru-zima-title.txt"],
    ["ko-sijang-1.txt", "ko-sijang-2.txt", "ko-sijang-jamo.txt"],
]

HEADER = """\
# Near-duplicate groups of docs/ at the default threshold (0.8): one group
# per line. "vorn-text dedup docs" reports exactly these clusters; every
# other document stands alone. en-lighthouse-notes.txt shares its first two
# sentences with en-lighthouse-1.txt, and en-river-revised.txt is en-river.txt
# with five phrases changed: similar, but below the threshold.
"""


def main():
    os.makedirs(DOCS, exist_ok=True)
    for name in os.listdir(DOCS):
        os.remove(os.path.join(DOCS, name))
    for name, text in DOCUMENTS.items():
        with open(os.path.join(DOCS, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    grouped = [n for g in GROUPS for n in g]
    assert len(grouped) == len(set(grouped)) and set(grouped) <= set(DOCUMENTS)
    with open(os.path.join(HERE, "EXPECTED"), "w", encoding="utf-8", newline="\n") as f:
        f.write(HEADER)
        for group in GROUPS:
            f.write(" ".join(group) + "\n")


if __name__ == "__main__":
    main()
