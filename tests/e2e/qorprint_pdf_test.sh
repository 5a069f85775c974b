#!/usr/bin/env bash
# The print program's PDF device, read back with poppler's tools: the report's
# lines column for column, its font, pages, pitch, line spacing and metadata;
# the print files and paths it refuses, never leaving a partial document; and
# the viewer's key that saves the report as a PDF.
set -euo pipefail

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/qorprint_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/qorprint_lib.sh"

# The text of a PDF laid out at a fixed pitch of $2 points a column, without the
# left margin common to its lines.
pdf_columns() {
    pdftotext -layout -fixed "$2" "$1" - |
        awk '{ lines[NR] = $0; if (match($0, /[^ \f]/) && (min == "" || RSTART < min)) min = RSTART }
             END { for (i = 1; i <= NR; i++) { line = lines[i]; f = sub(/^\f/, "", line);
                   print (f ? "\f" : "") substr(line, min) } }'
}

# "xMin yMin xMax" of the first word $2 in a PDF.
word_box() {
    pdftotext -bbox "$1" - | sed -n "s|.*xMin=\"\([0-9.]*\)\" yMin=\"\([0-9.]*\)\" xMax=\"\([0-9.]*\)\".*>$2</word>|\1 \2 \3|p" | head -n 1
}

# Whether two lengths in points differ by less than a tenth of a point.
near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d < 0.1 && d > -0.1) }'; }

fresh_install
mkdir -p "$WORK/out"

# 1. The tax report (38 records, elite): one A4 page whose text, read back at 6
#    points a column, is the report column for column, accents included, in the
#    embedded DejaVu Sans Mono; titled with the report's title, signed with the
#    organisation's name. The extension is recognised in any case.
text_report
run_qorprint "$WORK/out/Taula.PDF" || fail "tax report to PDF: $(cat "$WORK/err")"
[ ! -s "$WORK/err" ] || fail "messages: $(cat "$WORK/err")"
info=$(pdfinfo "$WORK/out/Taula.PDF")
grep -qx "Pages: *1" <<<"$info" || fail "pages: $info"
grep -q "^Page size: *595.276 x 841.89 pts (A4)" <<<"$info" || fail "page size: $info"
grep -qx "Title: *TAULA DE TIPUS IMPOSITIUS" <<<"$info" || fail "title: $info"
grep -qx "Author: *Assessoria Vilaseca i Puig, SL" <<<"$info" || fail "author: $info"
fonts=$(pdffonts "$WORK/out/Taula.PDF" | tail -n +3)
[ "$(wc -l <<<"$fonts")" = 1 ] || fail "fonts: $fonts"
grep -qE "^[A-Z]{6}\+DejaVuSansMono +TrueType .* yes +yes +yes " <<<"$fonts" || fail "font not embedded as a subset with its text: $fonts"
pdf_columns "$WORK/out/Taula.PDF" 6 | diff <(cat "$WORK/report.txt"; printf '\f\n') - ||
    fail "the PDF's text is not the report's"

# 2. Every character of code page 850 (box drawing, accents, the euro sign at
#    byte 213) comes back from the PDF as itself; lines 1 and 66 of a page stand
#    65 lines of 12 points apart; the report's pitch (10 per inch) is kept.
{
    printf 'DEVICE\r\nPAGE 66 \r\n 1 ,\xC9\xCD\xCD\xBB \xDA\xC4\xC2\xC4\xBF  Pla\x87a de la Vila \x82s \x85 prop: 12,50 \xD5, 1 \r\n'
    for row in 0 1 2 3 4 5 6; do
        printf ' 1 ,'
        for col in $(seq 0 31); do
            byte=$((row * 32 + col + 32))
            if ((byte > 32 && byte != 127 && byte != 255)); then printf "\\$(printf %o "$byte")"; else printf '.'; fi
        done
        printf ', %d \r\n' $((row < 6 ? 1 : 58))
    done
    printf ' 1 ,\xC0\xC4\xC1\xC4\xD9 \xB3 fi, 1 \r\n'
} >"$WORK/cp850.prn"
run_qorprint "$WORK/out/cp850.pdf" "$WORK/cp850.prn" || fail "code page 850 to PDF: $(cat "$WORK/err")"
expected=$(tail -n +3 "$WORK/cp850.prn" | sed -e 's/^ [0-9]* ,//' -e 's/, [0-9]* \r$//' | iconv -f CP850 -t UTF-8 | sed 's/ı/€/g')
got=$(pdf_columns "$WORK/out/cp850.pdf" 7.2 | tr -d '\f' | grep -v '^$')
[ "$got" = "$expected" ] || fail "code page 850 text: $(diff <(echo "$expected") <(echo "$got"))"
read -r _ y1 _ < <(word_box "$WORK/out/cp850.pdf" "╔══╗")
read -r _ y66 _ < <(word_box "$WORK/out/cp850.pdf" "└─┴─┘")
near "$(awk -v a="$y1" -v b="$y66" 'BEGIN { print b - a }')" 780 || fail "line 66 stands at $y66, line 1 at $y1"
read -r xp _ xq < <(word_box "$WORK/out/cp850.pdf" "Plaça")
near "$(awk -v a="$xp" -v b="$xq" 'BEGIN { print b - a }')" 36 || fail "five characters at 10 per inch span $xp to $xq"

# 3. Elite pitch: a line of 96 columns spans 96 × 6 points; pages follow the page
#    records; a line too wide for pica is printed in elite rather than refused.
line96=$(printf '%096d' 0 | tr 0 x)
printf 'DEVICE\r\nPAGE 66 \r\n*@e\r\n 1 ,%s, 1 \r\nPAGE 66 \r\n 1 ,two, 1 \r\nPAGE 66 \r\n 1 ,three, 1 \r\n' "$line96" >"$WORK/elite.prn"
sed '/^\*@e/d' "$WORK/elite.prn" >"$WORK/pica96.prn"
for source in elite pica96; do
    run_qorprint "$WORK/out/$source.pdf" "$WORK/$source.prn" || fail "$source: $(cat "$WORK/err")"
    grep -qx "Pages: *3" <(pdfinfo "$WORK/out/$source.pdf") || fail "$source: pages"
    read -r xa _ xb < <(word_box "$WORK/out/$source.pdf" "$line96")
    near "$(awk -v a="$xa" -v b="$xb" 'BEGIN { print b - a }')" 576 || fail "$source: 96 columns span $xa to $xb"
done

# The most an A4 page holds: 99 columns at 12 per inch, 70 lines at 6 per inch.
{
    printf 'DEVICE\r\nPAGE 70 \r\n 1 ,%s, 69 \r\n' "$(printf '%099d' 0 | tr 0 y)"
    printf ' 1 ,seventy, 1 \r\n'
} >"$WORK/fullest.prn"
run_qorprint "$WORK/out/fullest.pdf" "$WORK/fullest.prn" || fail "fullest page: $(cat "$WORK/err")"
grep -qx "Pages: *1" <(pdfinfo "$WORK/out/fullest.pdf") || fail "fullest page: pages"
pdftotext -layout "$WORK/out/fullest.pdf" "$WORK/fullest.txt"
grep -qx "$(printf "%099d" 0 | tr 0 y)" "$WORK/fullest.txt" && grep -qx "seventy" "$WORK/fullest.txt" || fail "fullest page: $(cat "$WORK/fullest.txt")"

# 4. What no A4 page holds, and paths where no document can be written: a clear
#    message, exit code 1, and the earlier document at the path untouched, no
#    temporary file left beside it.
cp "$WORK/out/Taula.PDF" "$WORK/out/keep.pdf"
mkdir -p "$WORK/out/folder.pdf"
printf 'DEVICE\r\nPAGE 66 \r\n*@e\r\n 1 ,%s, 1 \r\n 40 ,y, 1 \r\n' "${line96}xxxx" >"$WORK/wide.prn"
printf 'DEVICE\r\nPAGE 72 \r\n 1 ,a, 1 \r\n' >"$WORK/long.prn"
{ printf 'DEVICE\r\n'; for _ in $(seq 71); do printf ' 1 ,line, 1 \r\n'; done; } >"$WORK/unpaged.prn"
bad_cases=(
    "wide.prn|$WORK/out/keep.pdf|massa ampla per a un full A4 (99 caràcters a 12 per polzada): pàgina 1, línia 1"
    "long.prn|$WORK/out/keep.pdf|massa llarga per a un full A4 (70 línies a 6 per polzada): pàgina 1"
    "unpaged.prn|$WORK/out/keep.pdf|massa llarga per a un full A4 (70 línies a 6 per polzada): pàgina 1"
    "elite.prn|$WORK/nowhere/x.pdf|No existeix la carpeta del fitxer de sortida $WORK/nowhere/x.pdf"
    "elite.prn|$WORK/out/folder.pdf|El fitxer de sortida és una carpeta: $WORK/out/folder.pdf"
)
for case in "${bad_cases[@]}"; do
    IFS='|' read -r source path message <<<"$case"
    if run_qorprint "$path" "$WORK/$source"; then fail "$source to $path succeeded"; fi
    grep -qF "qorprint: " "$WORK/err" && grep -qF "$message" "$WORK/err" || fail "$source to $path: $(cat "$WORK/err")"
done
# A write that fails half-way (the process may write no more than 4 kB).
if (trap '' XFSZ; ulimit -f 4; run_qorprint "$WORK/out/keep.pdf" "$WORK/elite.prn"); then
    fail "a document cut short was reported as written"
fi
grep -qxF "qorprint: No es pot escriure el fitxer de sortida $WORK/out/keep.pdf" "$WORK/err" ||
    fail "write cut short: $(cat "$WORK/err")"
cmp -s "$WORK/out/Taula.PDF" "$WORK/out/keep.pdf" || fail "a refused report changed the document there"
# The text device likewise keeps the earlier report when a write fails half-way.
cp "$WORK/report.txt" "$WORK/out/keep.txt"
big="$WORK/big.prn"
{ printf 'DEVICE\r\nPAGE 66 \r\n'; for _ in $(seq 200); do printf ' 1 ,%s, 1 \r\n' "$line96"; done; } >"$big"
print_file_for "$WORK/out/keep.txt" "$big"
if (trap '' XFSZ; ulimit -f 4; QORROOT=$WORK/root/ QORTMP=$WORK/root/ "$KORVIDAN_BINARY_DIR/bin/qorprint" </dev/null 2>"$WORK/err"); then
    fail "a text report cut short was reported as written"
fi
grep -qxF "qorprint: No es pot escriure el fitxer de sortida $WORK/out/keep.txt" "$WORK/err" ||
    fail "text write cut short: $(cat "$WORK/err")"
cmp -s "$WORK/report.txt" "$WORK/out/keep.txt" || fail "a failed text report changed the file there"
# The messages come in the user's language.
sed -i 's/^Idioma=CAT/Idioma=SPA/' "$WORK/root/ZirpTerm.ini"
if run_qorprint "$WORK/out/keep.pdf" "$WORK/wide.prn"; then fail "wide report in Spanish succeeded"; fi
grep -qF "Una línea del informe es demasiado ancha para una hoja A4 (99 caracteres a 12 por pulgada): página 1, línea 1" "$WORK/err" ||
    fail "Spanish message: $(cat "$WORK/err")"
sed -i 's/^Idioma=SPA/Idioma=CAT/' "$WORK/root/ZirpTerm.ini"

# A folder the user cannot write in (the program run as nobody when the test is root).
mkdir -p "$WORK/locked"
chmod 555 "$WORK/locked"
as_user=()
if [ "$(id -u)" = 0 ]; then
    chmod 755 "$WORK"
    chmod -R a+rX "$WORK/root"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
print_file_for "$WORK/locked/x.pdf" "$WORK/elite.prn"
if QORROOT=$WORK/root/ QORTMP=$WORK/root/ "${as_user[@]}" "$KORVIDAN_BINARY_DIR/bin/qorprint" </dev/null 2>"$WORK/err"; then
    fail "wrote into a folder without write permission"
fi
grep -qF "No es pot escriure el fitxer de sortida $WORK/locked/x.pdf: no hi ha permís d'escriptura a la carpeta" "$WORK/err" ||
    fail "locked folder: $(cat "$WORK/err")"
leftovers=$(find "$WORK/out" "$WORK/locked" -name '.*' -type f)
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

# 5. The viewer: F6 asks where to save (the work folder by default), saves and
#    says so; over an existing file it asks first, and N keeps the file.
start_shell
print_file_for PANTALLA
tmx send-keys -t "$T" "clear; QORROOT=$WORK/root/ QORTMP=$WORK/root/ $KORVIDAN_BINARY_DIR/bin/qorprint; echo EXIT=\$?" Enter
wait_for "F5: imprimeix  F6: PDF  Esc: surt"
tmx send-keys -t "$T" F6
wait_for "Desa el PDF a: $WORK/root/informe.pdf"
tmx send-keys -t "$T" Enter
wait_for "S'ha desat el PDF a $WORK/root/informe.pdf"
tmx send-keys -t "$T" Enter
wait_gone "S'ha desat"
pdf_columns "$WORK/root/informe.pdf" 6 | diff <(cat "$WORK/report.txt"; printf '\f\n') - || fail "the viewer's PDF"
cp "$WORK/root/informe.pdf" "$WORK/first.pdf"
tmx send-keys -t "$T" F6
wait_for "Desa el PDF a:"
tmx send-keys -t "$T" Enter
wait_for "$WORK/root/informe.pdf ja existeix. El substituïm? (S/N)"
tmx send-keys -t "$T" N
wait_for "F6: PDF"
cmp -s "$WORK/first.pdf" "$WORK/root/informe.pdf" || fail "N replaced the file"
tmx send-keys -t "$T" F6
wait_for "Desa el PDF a:"
tmx send-keys -t "$T" Escape
wait_for "F6: PDF"
tmx send-keys -t "$T" Escape
wait_for "EXIT=0"
expect_terminal_restored

echo "PASS"
