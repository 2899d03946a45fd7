#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "picture/cover_map.h"
#include "picture/glyph_runs.h"
#include "picture/record.h"
#include "picture/seen_set.h"
#include "picture/shapes.h"

namespace picture {

// Whether the culler goes through the record: by default when enough links
// may lie under later shapes (Culler::Pays); the benchmarks and tests force
// it either way.
enum class CullMode { kAuto, kOn, kOff };

// Thins a record to what can show. One pass backwards over the painter's
// order learns, with a CoverMap, which pixels later shapes paint solid; a
// link whose every tile is already full is left out, and a node element
// whose disc and glyph squares reach only covered pixels. So a graph of
// many shapes, most under others, costs a drawing of the few that show:
// bignodes-200000 (600 000 links) keeps about 1 500 links. Culling pays only
// where shapes overlap a great deal (figures at kNewOverdraw in culler.cc);
// BM_Layers (bench/picture_bench) switches it.
class Culler {
 public:
  // Leaves out of `record` the links that cannot show in a picture of
  // kCanvasWidth x `rows` rows of the graph, when `mode` says to cull.
  void Cull(CullMode mode, int rows, Record& record);

 private:
  // Whether `record` holds enough links that later shapes may hide, as the
  // figures at kNewOverdraw in culler.cc measure it.
  [[nodiscard]] bool Pays(const Record& record, int rows);
  // Whether every pixel that element `shape` would touch is covered.
  [[nodiscard]] bool HidesElement(const Record& record, std::size_t shape);
  void CoverLink(const Record& record, std::size_t shape);
  void CoverDisc(Pixel centre);

  // Made at the first culling: most small pictures never need one.
  std::optional<CoverMap> cover_;
  std::vector<bool> hidden_;
  // Loops draw the same links again and again; covering one twice adds
  // nothing, nor a disc at a centre already covered.
  SeenSet links_covered_;
  // Links found hidden, one in each slot by its geometry's fingerprint. The
  // cover only grows going backwards, so a link that comes again is hidden
  // again, and loops draw the same links again and again: ring-200 asks the
  // cover about 1 992 of its 80 400 links (callgrind, whole run, AMD EPYC:
  // 793 M -> 737 M instructions, ring-500 3.25 G -> 2.97 G). A slot holds
  // the geometry itself, so links sharing a slot only ask the cover again,
  // never hide a link wrongly.
  std::vector<std::uint64_t> hidden_geometries_;
  // The same for elements, by their place: a loop's elements come again
  // with each loop drawn over the same nodes.
  std::vector<std::uint64_t> hidden_places_;
  // Elements found shown, by their place, with the cover's generation then.
  // The cover is the same while its generation is, so an element that comes
  // again at the same place shows again: ring-500 draws each of its 500
  // nodes about 500 times, and the loops drawn again add no cover, so most
  // of its elements are told by one look-up instead of their rows.
  struct Shown {
    std::uint64_t place = 0;
    std::uint64_t generation = 0;
  };
  std::vector<Shown> shown_places_;
  // Grows with every stroke or disc put into the cover.
  std::uint64_t cover_generation_ = 0;
  std::vector<bool> discs_covered_;
  std::vector<Glyph> squares_;
  std::vector<SolidRun> runs_;
};

}  // namespace picture
