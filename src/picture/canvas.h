#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "picture/lettering.h"
#include "picture/raster.h"
#include "picture/seen_set.h"
#include "picture/stamp.h"
#include "picture/surface.h"

namespace picture {

// The picture behind an output file, which is created only when the picture
// is saved.
//
// Only the top rows, where every shape of the graph lies, are held in
// memory. Report lines are checked for font failures when drawn and
// recorded; their pixels are made band by band while the file is written,
// so memory stays flat however long the report is.
//
// Every drawing call clears the saved mark and a successful Save sets it; a
// canvas destroyed while not marked saved writes its file then, ignoring any
// failure, so a drawing that stops part way still leaves what it drew.
class Canvas final : public Surface {
 public:
  // Rows held in memory: all of graph_area, plus room for discs and labels
  // of points clamped to its bottom edge.
  static constexpr int kHeldRows = 860;

  // Touches no file. `report` is the text whose lines ReportLine receives;
  // it and `lettering` must outlive the canvas.
  Canvas(std::string path, std::uint32_t height, std::string_view report,
         Lettering& lettering);
  ~Canvas() override;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Creates or truncates the file and writes the picture as PNG. Returns the
  // system's error text (or the encoder's message) on failure.
  [[nodiscard]] std::optional<std::string> Save();

  void Fill(Rgb colour) override;
  void Line(Pixel a, Pixel b, int width, Rgb colour) override;
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) override;
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override;

 private:
  [[nodiscard]] std::optional<std::string> WriteFile();
  // The label of the node element at `centre`, into `sink`.
  [[nodiscard]] std::optional<text::FontError> DrawLabel(Pixel centre,
                                                         std::string_view label,
                                                         text::GlyphSink& sink);

  // A node element as its stamp cache knows it.
  struct ElementKey {
    Pixel centre;
    Rgb colour;
    std::string label;
    friend bool operator==(const ElementKey&, const ElementKey&) = default;
  };
  struct ElementKeyHash {
    std::size_t operator()(const ElementKey& key) const;
  };

  std::string path_;
  std::uint32_t height_;
  std::string_view report_;
  Lettering& lettering_;
  Raster held_;
  // What the rows below the held ones show before any report line.
  Rgb below_{};
  // Report lines 0 .. report_lines_ - 1 have been drawn.
  std::uint32_t report_lines_ = 0;
  Mask disc_;
  // How often a node element was drawn, and its stamp once it has one.
  struct ElementUse {
    int draws = 0;
    std::unique_ptr<Stamp> stamp;
  };
  std::unordered_map<ElementKey, ElementUse, ElementKeyHash> elements_;
  // A link as its mask cache knows it.
  struct LineKey {
    Pixel a;
    Pixel b;
    int width = 0;
    friend bool operator==(const LineKey&, const LineKey&) = default;
  };
  struct LineKeyHash {
    std::size_t operator()(const LineKey& key) const;
  };
  struct LineUse {
    int draws = 0;
    std::unique_ptr<Mask> mask;
    // The last stamp asked whether it covers the mask, and its answer.
    const Stamp* checked_against = nullptr;
    bool covered = false;
  };
  std::unordered_map<LineKey, LineUse, LineKeyHash> lines_;
  std::size_t mask_bytes_ = 0;
  // Links and node elements drawn once so far: they get a record in lines_
  // or elements_ only when they come back.
  SeenSet seen_;
  // Node elements drawn from stamps one after another are held back here
  // until the next call of another kind, and drawn as one sequence: a loop
  // draws the same nodes' elements as many loops before it, and a sequence
  // that keeps coming back is drawn from one stamp composed of its stamps.
  std::vector<ElementUse*> pending_;
  // Links drawn from masks just before such a sequence are held back too:
  // a link that the sequence's stamp paints over entirely (nodes closer
  // than their discs) need not be drawn at all.
  struct PendingLine {
    LineUse* use;
    Rgb colour;
  };
  std::vector<PendingLine> pending_lines_;
  struct SequenceUse {
    int draws = 0;
    std::unique_ptr<Stamp> stamp;
  };
  struct SequenceHash {
    std::size_t operator()(const std::vector<ElementUse*>& sequence) const;
  };
  std::unordered_map<std::vector<ElementUse*>, SequenceUse, SequenceHash>
      sequences_;
  std::size_t sequence_bytes_ = 0;
  // Draws the held-back links and node elements.
  void Flush();
  StampRecorder recorder_;
  std::size_t stamp_bytes_ = 0;
  bool saved_ = false;
};

}  // namespace picture
