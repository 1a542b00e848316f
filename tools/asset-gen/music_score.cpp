#include "tools/asset-gen/music_score.h"

// A minor, 168 beats a minute, a beat of four rows; the picture's time line counts beats
// of its own, and the tempo track (music.cpp) keeps the two together. Each pattern is
// sixteen beats, and the bars mostly start on a pattern's second beat: its first beat is
// the last of the bar before, always on the dominant, E. Beats of the song by section:
//
//   0-20    intro: half-time drums, gated chords, pad, the pluck's tune   (A, then B)
//   21-26   the run-up: six steps climbing from A to E                     (B)
//   27-38   held chords, F G E, the lead's first long notes               (B, C)
//   39-76   the groove: two-step drums, rolling bass, the theme and its echo (C, D, E)
//   77-107  breakdown: the intro's music again, then D minor and F       (E, A, G)
//   108-122 the build: snare swell, straight kicks, then the drive        (G, H)
//   123-154 the climax: stop-time hits, the theme, the drive               (H, D, H)
//   155-160 the stops again, landing on E                                  (H, A)
//   161-    the ending: the intro's music once more                        (A)
//
// Patterns 3 and 6 are not in the order: 3 is a drums-and-bass take of the groove, 6 is
// empty.

namespace music {

std::vector<ScorePattern> score_patterns() {
  return {
      {
          .number = 0,
          .name = "A: intro, breakdown, ending",
          // E | Am | F | C | G..
          .drums = "K... | k.......S.....k. | k.......S...k... | k.......S.....k. | k.......S.s.",
          .cymbals = "h.h. | C...h.h.h.h.h.ho | h.hjh.h.h.hjh.ho | h.h.h.hjh.h.h.ho | h.hjh.h.h.hh",
          .bass = "@bass e2:4 | a1:8 a2:2 a1:2 e2:2 g2:2 | f1:8 f2:2 f1:2 c2:2 e2:2 "
                  "| c2:8 c3:2 c2:2 g2:2 a2:2/ | g1:8 g2:2 b2:2",
          .melody = "@pluck b4:2 g#4:2 | a4:4 e5:2 a4:2 c5:4 b4:2 a4:2 "
                    "| c5:4 a4:2 f4:2 a4:4 c5:2 f5:2d3 | e5:6 d5:2 c5:4 g4:4 "
                    "| d5:4 b4:2 g4:2 d5:2 b4:2",
          .chords = "@arp e3M:4 | a3m:16 | f3M:16 | c4M:16 | g3M:12",
          .colour = "-:4 | @pad e4:16 | f4:16// | e4:16// | d4:12//",
          .echo_from_row = -1,
          .levels = {{0, 48}},
      },
      {
          .number = 1,
          .name = "B: the intro's last bar, the run-up, held chords",
          // E | E | Am G/B C Dm E E (the six steps) | F | G..
          .drums = "K... | K.......S...S.S. | L... L.M. M.MM T.TT 2345 6789 | K...........K... "
                   "| K...",
          .cymbals = "h.h. | h.h.h.h.h.h.o... | c...c...c.c.c.c.cccccccc | C.......h.h.h.hj | h.h.",
          .bass = "@bass e2:4 | e1:8 e2:2 e1:2 b1:2 d2:2 "
                  "| a1:2 ^:2 b1:2 ^:2 c2:2 ^:2 d2:2 ^:2 e2:2 ^:2 e2:1 e2:1 e2:1 e2:1 | f1:16 "
                  "| g1:4",
          .melody = "-:20 | @lead a4:2 ^:2 b4:2 ^:2 c5:2 ^:2 d5:2 ^:2 e5:2 ^:2 g#5:4 | a5:16~ "
                    "| b5:4/",
          .chords = "@arp e3M:4 | e3M:16 | a3m:2 ^:2 b3:2A38 ^:2 c4M:2 ^:2 d4m:2 ^:2 e3M:2 ^:2 "
                    "e3M:4 | f3M:16 | g3M:4",
          .colour = "-:4 | @bell e5:4 b5:4 g#5:4 e6:4 | @pad e4:24v6< | c5:16// | d5:4//",
          .echo_from_row = -1,
          .levels = {{20, 52}, {36, 58}, {44, 48}},
      },
      {
          .number = 2,
          .name = "C: held chords end, the groove drops, the theme begins",
          // G | E.. | Am (the drop) | E. | Am..
          .drums = "K...........K... | K.......S.S. | K...S.....K.S... | K...S.S. | K...S.....K.",
          .cymbals = "h.h.h.h.h.h.h.hj | h.h.h.h.cccc | C.hHh.hHh.hHh.ho | h.hHh.hH | h.hHh.hHh.hH",
          .bass = "@bass g1:16 | e1:8 e2:2 e1:2 | a1:3 a1:1 a2:2 a1:2 ^:2 a1:2 a2:2 e2:2 "
                  "| e1:3 e1:1 e2:2 d2:2 | a1:3 a1:1 a2:2 a1:2 ^:2 a1:2",
          .melody = "@lead -:4~ d6:4~ b5:8/~ | g#5:4 b5:4 e6:4w04 | ^:24 "
                    "| e5:4 a5:2 g5:2 e5:3 d5:1",
          .chords = "@arp g3M:16 | e3M:12 | a3m:16 | e3M:8 | a3m:12",
          .colour = "@bell g5:8 d6:8 | @pad g#4:12 | e4:24// | ^:12",
          .echo_from_row = 52,
          .levels = {{28, 56}},
      },
      {
          .number = 3,
          .name = "drums and bass take of the groove (not played)",
          .drums = "S... | K...S.....K.S..s | K...S.....K.S... | K...S.....K.S.s. | K...S.....K.",
          .cymbals = "h.h. | H.hhH.h.H.hhH.ho | H.hhH.h.H.hhH.hj | H.hhH.h.H.hhH.ho | H.hhH.h.H.hh",
          .bass = "@bass e2:2 e1:2 | a1:3 a1:1 a2:2 a1:2 ^:2 a1:2 a2:2 e2:2 "
                  "| f1:3 f1:1 f2:2 f1:2 ^:2 f1:2 f2:2 c2:2 | c2:3 c2:1 c3:2 c2:2 ^:2 c2:2 c3:2 "
                  "g2:2 | g1:3 g1:1 g2:2 g1:2 ^:2 g1:2",
          .melody = "-:64",
          .chords = "-:64",
          .colour = "-:64",
          .echo_from_row = -1,
          .levels = {},
      },
      {
          .number = 4,
          .name = "D: the theme (groove, climax)",
          // E | F | C | G | Am..
          .drums = "S... | K...S.....K.S..s | K...S.....K.S... | K...S.....K.S.s. | K...S.....K.",
          .cymbals = "h.h. | H.hhH.h.H.hhH.ho | H.hhH.h.H.hhH.hj | H.hhH.h.H.hhH.ho | H.hhH.h.H.hh",
          .bass = "@bass e2:2 e1:2 | f1:3 f1:1 f2:2 f1:2 ^:2 f1:2 f2:2 c2:2 "
                  "| c2:3 c2:1 c3:2 c2:2 ^:2 c2:2 c3:2 g2:2 | g1:3 g1:1 g2:2 g1:2 ^:2 g1:2 g2:2 "
                  "b1:2/ | a1:3 a1:1 a2:2 a1:2 ^:2 a1:2",
          .melody = "@lead b4:2 g#4:2 | a4:6~ c5:2 f5:4 e5:4 | e5:4 d5:2 c5:2 g5:6~ e5:2 "
                    "| d5:4 b4:2 g4:2 d5:2 e5:2 d5:2 b4:2 | c5:4 e5:4 a5:4~",
          .chords = "@arp e3M:4 | f3M:16 | c4M:16 | g3M:16 | a3m:12",
          .colour = "-:64",
          .echo_from_row = 0,
          .levels = {},
      },
      {
          .number = 5,
          .name = "E: the theme's answer, into the breakdown",
          // E | F | C | G | E..
          .drums = "S... | K...S.....K.S..s | K...S.....K.S... | K...S.....K.S.RR | K.......k...",
          .cymbals = "h.h. | H.hhH.h.H.hhH.ho | H.hhH.h.H.hhH.hj | H.hhH.h.H.hhcccc | C.......h.h.",
          .bass = "@bass e2:2 e1:2 | f1:3 f1:1 f2:2 f1:2 ^:2 f1:2 f2:2 c2:2 "
                  "| c2:3 c2:1 c3:2 c2:2 ^:2 c2:2 c3:2 g2:2 | g1:3 g1:1 g2:2 g1:2 ^:2 g1:2 g2:2 "
                  "b1:2 | e1:12",
          .melody = "@lead b4:2 g#4:2 | a4:4 c5:2 f5:2 a5:6~ g5:2 | g5:4 e5:2 c5:2 e5:4 g5:2 c6:2 "
                    "| b5:6~ a5:2 g5:4 d5:4 | e5:4~ -:8>>",
          .chords = "@arp e3M:4 | f3M:16 | c4M:16 | g3M:16 | e3M:12",
          .colour = "-:64",
          .echo_from_row = 0,
          .levels = {{52, 48}},
      },
      {
          .number = 7,
          .name = "G: breakdown on D minor and F, the build begins",
          // E | Dm | F | E.. | E (the swell) | Am..
          .drums =
              "k... | k.......S.....k. | k.......S...k... | k.......S... | 2468 | K...K...K...",
          .cymbals =
              "h.h. | C...h.h.h.h.h.ho | h.hjh.h.h.hjh.ho | h.h.h.h.h.h. | cccc | h.o.h.o.h.o.",
          .bass = "@bass e2:4 | d2:8 d1:2 d2:2 a1:2 c2:2 | f1:8 f2:2 f1:2 c2:2 e2:2 | e1:12 "
                  "| e1:1 e1:1 e1:1 e1:1 | a1:2 a2:2 a1:2 a2:2 a1:2 a2:2",
          .melody = "@pluck b4:2 g#4:2 | a4:4 d5:2 f5:2 a5:4 f5:2 d5:2 "
                    "| c5:4 f5:2 a5:2 c6:4 a5:2 f5:2 | e5:4 g#5:4 b5:4 "
                    "| @lead e5:1 g#5:1 b5:1 e6:1 | a5:12~",
          .chords = "@arp e3M:4 | d4m:16 | f3M:16 | e3M:12 | e3M:4 | a3m:12",
          .colour = "-:4 | @pad a4:32 | g#4:16// | c5:12//",
          .echo_from_row = -1,
          .levels = {{48, 56}},
      },
      {
          .number = 8,
          .name = "H: the drive, then stop-time",
          // E | F | G | E. | Am - F G -  (and the next pattern's first beat: E)
          .drums =
              "S... | K...S.....K.S.ss | K...S.K...K.S.ss | K.S.RRZZ | K... .... K... K.K. ....",
          .cymbals =
              "h.h. | H.hhH.h.H.hhH.ho | H.hhH.h.H.hhH.ho | cccccccc | C.x. ..h. C.x. C.x. ..h.",
          .bass = "@bass e2:2 e1:2 | f1:3 f1:1 f2:2 f1:2 ^:2 f1:2 f2:2 c2:2 "
                  "| g1:3 g1:1 g2:2 g1:2 ^:2 g1:2 g2:2 d2:2 | e1:2 e2:2 e1:2 e2:2 | a1:2 ^:6 "
                  "| f1:2 ^:2 | g1:2 ^:6",
          .melody = "@lead e5:2 g#5:2 | a5:4 c6:2 a5:2 f5:4 a5:2 c6:2 | d6:6~ b5:2 g5:4 d6:4 "
                    "| e6:8~~ | a5:2 ^:6 | f5:2 ^:2 | g5:2 ^:2 g#5:4R63",
          .chords = "@arp e3M:4 | f3M:16 | g3M:16 | e3M:8 | a3m:2 ^:6 | f3M:2 ^:2 | g3M:2 ^:6",
          .colour = "-:64",
          .echo_from_row = 0,
          .levels = {{44, 64}},
      },
  };
}

std::vector<uint8_t> score_order() {
  // A B C D E A G H D H A
  return {0, 1, 2, 4, 5, 0, 7, 8, 4, 8, 0};
}

}  // namespace music
