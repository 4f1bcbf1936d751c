/*
 * Defines the six word tables prose() samples and wraps each in a WordList with its name, length
 * and capitalise flag. prose() draws entry r with weight 1 / (r + 1), so the order of a table sets
 * how often its words appear, and moving an entry changes every text made from that list. Only
 * English asks for capitalisation. It also carries apostrophes, a full stop inside an entry and
 * capitalised names, which pass through unchanged. The other tables keep their own capitals and
 * mix plain words with accented and marked ones.
 */
#include "word_lists.h"

namespace bench {

namespace {

// Roughly in order of frequency: the generator draws earlier words more often.
const char* const kEnglishWords[] = {
    "the",     "of",      "and",      "to",        "a",         "in",        "is",       "that",
    "it",      "was",     "for",      "on",        "are",       "as",        "with",     "his",
    "they",    "at",      "be",       "this",      "from",      "have",      "or",       "by",
    "one",     "had",     "not",      "but",       "what",      "all",       "were",     "when",
    "we",      "there",   "can",      "an",        "your",      "which",     "their",    "said",
    "if",      "do",      "will",     "each",      "about",     "how",       "up",       "out",
    "them",    "then",    "she",      "many",      "some",      "so",        "these",    "would",
    "other",   "into",    "has",      "more",      "her",       "two",       "like",     "him",
    "see",     "time",    "could",    "no",        "make",      "than",      "first",    "been",
    "its",     "who",     "now",      "people",    "my",        "made",      "over",     "did",
    "down",    "only",    "way",      "find",      "use",       "may",       "water",    "long",
    "little",  "very",    "after",    "words",     "called",    "just",      "where",    "most",
    "know",    "get",     "through",  "back",      "much",      "before",    "go",       "good",
    "new",     "write",   "our",      "used",      "me",        "man",       "too",      "any",
    "day",     "same",    "right",    "look",      "think",     "also",      "around",   "another",
    "came",    "come",    "work",     "three",     "word",      "must",      "because",  "does",
    "part",    "even",    "place",    "well",      "such",      "here",      "take",     "why",
    "things",  "help",    "put",      "years",     "different", "away",      "again",    "off",
    "went",    "old",     "number",   "great",     "tell",      "men",       "say",      "small",
    "every",   "found",   "still",    "between",   "name",      "should",    "home",     "big",
    "give",    "air",     "line",     "set",       "own",       "under",     "read",     "last",
    "never",   "us",      "left",     "end",       "along",     "while",     "might",    "next",
    "sound",   "below",   "saw",      "something", "thought",   "both",      "few",      "those",
    "always",  "looked",  "show",     "large",     "often",     "together",  "asked",    "house",
    "don't",   "world",   "going",    "want",      "school",    "important", "until",    "form",
    "food",    "keep",    "children", "feet",      "land",      "side",      "without",  "boy",
    "once",    "animals", "life",     "enough",    "took",      "sometimes", "four",     "head",
    "above",   "kind",    "began",    "almost",    "live",      "page",      "got",      "earth",
    "need",    "far",     "hand",     "high",      "year",      "mother",    "light",    "parts",
    "country", "father",  "let",      "night",     "following", "picture",   "being",    "study",
    "second",  "eyes",    "soon",     "times",     "story",     "boys",      "since",    "white",
    "days",    "ever",    "paper",    "hard",      "near",      "sentence",  "better",   "best",
    "across",  "during",  "today",    "others",    "however",   "sure",      "means",    "knew",
    "it's",    "try",     "told",     "young",     "miles",     "sun",       "ways",     "thing",
    "whole",   "hear",    "example",  "heard",     "several",   "change",    "answer",   "room",
    "sea",     "against", "top",      "turned",    "learn",     "point",     "city",     "play",
    "toward",  "five",    "himself",  "usually",   "money",     "seen",      "didn't",   "car",
    "morning", "I'm",     "body",     "upon",      "family",    "later",     "turn",     "move",
    "face",    "door",    "cut",      "done",      "group",     "true",      "half",     "red",
    "fish",    "plants",  "living",   "black",     "eat",       "short",     "United",   "States",
    "run",     "book",    "gave",     "order",     "open",      "ground",    "lines",    "cold",
    "really",  "table",   "remember", "tree",      "course",    "front",     "American", "space",
    "inside",  "ago",     "making",   "Mr.",       "built",     "special",   "ship",     "minutes",
    "north",   "south",   "river",    "mountain",  "winter",    "summer",
};

// 77 entries, short frequent words first. Many words carry a tonos, two carry a diaeresis, two are
// written in capitals, and several are capitalised names. Under the 1 / (r + 1) weights, the first
// word και comes up about ten times as often as the tenth, στο.
const char* const kGreekWords[] = {
    "και",    "το",       "η",       "ο",      "να",       "του",      "της",    "είναι",
    "που",    "στο",      "με",      "για",    "δεν",      "θα",       "στην",   "από",
    "τον",    "την",      "οι",      "τα",     "σε",       "άνθρωπος", "χρόνος", "ημέρα",
    "πόλη",   "θάλασσα",  "ουρανός", "ήλιος",  "νερό",     "φως",      "λόγος",  "ζωή",
    "κόσμος", "σπίτι",    "δρόμος",  "παιδί",  "γυναίκα",  "άντρας",   "νύχτα",  "ώρα",
    "καλός",  "μεγάλος",  "μικρός",  "νέος",   "παλιός",   "έχει",     "λέει",   "κάνει",
    "βλέπει", "πηγαίνει", "έρχεται", "ξέρει",  "θέλει",    "μπορεί",   "πρέπει", "αγάπη",
    "ελπίδα", "ιστορία",  "γλώσσα",  "βιβλίο", "σχολείο",  "προϊόν",   "Μαΐου",  "Αθήνα",
    "Ελλάδα", "Ευρώπη",   "ΟΔΟΣ",    "ΣΟΦΙΑ",  "Σωκράτης", "Όμηρος",   "πολύ",   "πάντα",
    "ποτέ",   "τώρα",     "εδώ",     "εκεί",   "αύριο",
};

// 63 entries of Russian and a few Ukrainian words. They include ё (ребёнок, Пётр, ёлка), й, the
// Ukrainian ї and і, one word in capitals and several capitalised names.
const char* const kCyrillicWords[] = {
    "и",      "в",         "не",      "на",       "я",       "что",     "он",      "с",
    "как",    "это",       "по",      "но",       "они",     "мы",      "время",   "человек",
    "год",    "жизнь",     "день",    "рука",     "работа",  "слово",   "место",   "лицо",
    "друг",   "глаз",      "вопрос",  "дом",      "сторона", "страна",  "мир",     "случай",
    "голова", "ребёнок",   "сила",    "конец",    "вид",     "система", "часть",   "город",
    "Москва", "Россия",    "ЗЕМЛЯ",   "Пётр",     "ёлка",    "йогурт",  "большой", "новый",
    "первый", "последний", "хороший", "говорить", "сказать", "знать",   "стать",   "видеть",
    "хотеть", "идти",      "думать",  "Україна",  "їжак",    "Київ",    "мой",
};

// 70 single syllables, many with two marks on one vowel (người, tiếng), with đ and Đ, and two
// entries in capitals, ĐẤT and NƯỚC. Names come as separate syllables, such as Hà and Nội.
const char* const kVietnameseWords[] = {
    "và",   "của",    "là",    "có",  "không",  "được",   "một",    "những", "trong", "cho",
    "với",  "này",    "đã",    "các", "để",     "người",  "năm",    "nhà",   "nước",  "thành",
    "phố",  "Việt",   "Nam",   "Hà",  "Nội",    "Sài",    "Gòn",    "tiếng", "học",   "sinh",
    "viên", "trường", "đại",   "yêu", "thương", "mẹ",     "cha",    "con",   "ăn",    "uống",
    "đi",   "về",     "ngày",  "đêm", "sáng",   "tối",    "trời",   "đất",   "biển",  "sông",
    "núi",  "rừng",   "hoa",   "lá",  "cây",    "chim",   "cá",     "xin",   "chào",  "cảm",
    "ơn",   "Tiếng",  "Đường", "ĐẤT", "NƯỚC",   "nghiệp", "chuyện", "quốc",  "gia",   "thế",
};

// 63 entries, nearly all Hangul syllables, which decompose() replaces with their canonical
// decompositions. Two entries are ASCII only and one mixes digits with Hangul, so Korean text also
// contains runs of ASCII.
const char* const kKoreanWords[] = {
    "나는",   "학교에", "갑니다", "사람",     "사랑",     "한국어", "서울",     "대한민국",
    "오늘",   "내일",   "어제",   "시간",     "친구",     "가족",   "음식",     "물",
    "하늘",   "바다",   "산",     "강",       "나무",     "꽃",     "책",       "공부",
    "일",     "회사",   "집",     "아침",     "저녁",     "밤",     "좋은",     "큰",
    "작은",   "새로운", "많은",   "있습니다", "없습니다", "합니다", "했습니다", "그리고",
    "하지만", "그래서", "우리",   "그들",     "이것",     "저것",   "무엇",     "어디",
    "언제",   "왜",     "어떻게", "음악",     "영화",     "세계",   "역사",     "문화",
    "경제",   "정치",   "과학",   "기술",     "KTX",      "2024년", "Seoul",
};

// 63 entries using ç, ğ, ı, ö, ş and ü, with the dotted capital İ beside the plain I (IŞIK, Iğdır)
// and three words in capitals. Because capitalise is false, lower-case entries stay lower case
// even at the start of a sentence.
const char* const kTurkishWords[] = {
    "ve",     "bir",      "bu",      "da",       "de",       "için",    "çok",   "ile",
    "gibi",   "daha",     "ne",      "olan",     "sonra",    "kadar",   "büyük", "küçük",
    "güzel",  "İstanbul", "Türkiye", "Ankara",   "İzmir",    "ışık",    "ılık",  "ağaç",
    "dağ",    "göl",      "şehir",   "çocuk",    "öğretmen", "öğrenci", "okul",  "kitap",
    "su",     "ekmek",    "peynir",  "çay",      "kahve",    "gün",     "gece",  "sabah",
    "akşam",  "yıl",      "ay",      "hafta",    "saat",     "İnsan",   "IŞIK",  "ŞEHİR",
    "ÇOCUK",  "dağı",     "değil",   "şimdi",    "yarın",    "dün",     "bugün", "görmek",
    "gelmek", "gitmek",   "yapmak",  "söylemek", "bilmek",   "istemek", "Iğdır",
};

// Takes the table as a reference to an array, so N is its length and count can never disagree with
// the entries. Adding or removing a word needs no other change.
template <std::size_t N>
constexpr WordList list(const char* name, const char* const (&words)[N], bool capitalise) {
  return WordList{name, words, N, capitalise};
}

}  // namespace

// The extern declarations in word_lists.h give these const objects external linkage, which a
// namespace-scope const would otherwise lack. Their initialisers are constant expressions, so they
// are set before any dynamic initialisation and can be used from other files' static initialisers.
const WordList kEnglish = list("english", kEnglishWords, true);
const WordList kGreek = list("greek", kGreekWords, false);
const WordList kCyrillic = list("cyrillic", kCyrillicWords, false);
const WordList kVietnamese = list("vietnamese", kVietnameseWords, false);
const WordList kKorean = list("korean", kKoreanWords, false);
const WordList kTurkish = list("turkish", kTurkishWords, false);

}  // namespace bench
