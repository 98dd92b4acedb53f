#!/bin/sh
# Times page rendering through libpdfium beside `mutool draw` on the same
# pages at the same resolution. Target: at most 1.1 x mutool's time.
# Usage: run_bench.sh BUILD_DIR [DPI] [FILE.pdf]
# Without FILE, a 20-page text and graphics file is made with Ghostscript.
# Both sides render with alpha (mutool -c rgba, the library into BGRA).
set -eu
build=${1:?build directory, e.g. build/release}
dpi=${2:-150}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -ge 3 ]; then
  pdf=$3
else
  pdf=$work/sample.pdf
  cat > "$work/sample.ps" <<'PS'
%!PS
/Times-Roman findfont 10 scalefont setfont
1 1 20 {
  /p exch def
  0 1 60 {
    /l exch def
    50 770 l 12 mul sub moveto
    (Page ) show p 10 string cvs show
    (: the quick brown fox jumps over the lazy dog, line ) show l 10 string cvs show
  } for
  gsave 0.2 0.4 0.8 setrgbcolor
  0 1 30 { /i exch def 300 400 moveto 150 i 12 mul cos mul 150 i 12 mul sin mul rlineto } for
  stroke grestore
  gsave 0.9 0.3 0.2 setrgbcolor 100 100 200 120 rectfill grestore
  showpage
} for
PS
  gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$pdf" "$work/sample.ps"
fi

best_mutool=999999
for run in 1 2 3 4 5; do
  start=$(date +%s.%N)
  mutool draw -q -r "$dpi" -c rgba "$pdf" >/dev/null 2>&1
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  best_mutool=$(echo "if ($t < $best_mutool) $t else $best_mutool" | bc -l)
done

ours=$("$build/bench/pdfium_render_bench" "$pdf" "$dpi" 5)
echo "libpdfium: $ours"
best_ours=$(echo "$ours" | sed 's/.*best_seconds=//')
echo "mutool draw: best_seconds=$best_mutool"
echo "ratio: $(echo "$best_ours / $best_mutool" | bc -l | cut -c1-5) (target <= 1.1)"
