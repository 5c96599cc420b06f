#!/usr/bin/env bash
# Starts the print spooler and a PDF queue for the printing tests.
# Needs root (or sudo without a password); without it, or when the spooler
# cannot start, it says so and exits 0: the test that prints then skips.
#
# Queue:  VELMORA_PDF_QUEUE (default VelmoraPDF)
# Output: VELMORA_PDF_DIR   (default /var/spool/velmora-pdf)
set -u

QUEUE="${VELMORA_PDF_QUEUE:-VelmoraPDF}"
OUT="${VELMORA_PDF_DIR:-/var/spool/velmora-pdf}"

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    exec sudo -n VELMORA_PDF_QUEUE="$QUEUE" VELMORA_PDF_DIR="$OUT" bash "$0" "$@"
  fi
  echo "start-cups: not root and no sudo; the print test will skip" >&2
  exit 0
fi

for tool in cupsd lpadmin lpstat cupsenable cupsaccept; do
  if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
    echo "start-cups: $tool is missing (scripts/setup.sh installs it); the print test will skip" >&2
    exit 0
  fi
done
export PATH="$PATH:/usr/sbin"

PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
if [ ! -f "$PPD" ] || [ ! -e /usr/lib/cups/backend/cups-pdf ]; then
  echo "start-cups: printer-driver-cups-pdf is not installed; the print test will skip" >&2
  exit 0
fi

# Every job lands in one known folder, named job_<id>-<title>.pdf, whoever
# sends it (root's home and the anonymous folder are both redirected).
mkdir -p "$OUT"
chmod 1777 "$OUT"
CONF=/etc/cups/cups-pdf.conf
if [ -f "$CONF" ]; then
  sed -i -E '/^(Out|AnonDirName|Label|AnonUMask|UserUMask) /d' "$CONF"
fi
{
  echo "Out $OUT"
  echo "AnonDirName $OUT"
  echo "Label 1"
  echo "AnonUMask 0022"
  echo "UserUMask 0022"
} >>"$CONF"

scheduler_up() { lpstat -r 2>/dev/null | grep -q "is running"; }

if ! scheduler_up; then
  mkdir -p /run/cups
  cupsd >/dev/null 2>&1 || true
  for _ in $(seq 1 50); do
    scheduler_up && break
    sleep 0.2
  done
fi
if ! scheduler_up; then
  echo "start-cups: the CUPS scheduler did not start; the print test will skip" >&2
  exit 0
fi

if ! lpstat -p "$QUEUE" >/dev/null 2>&1; then
  lpadmin -p "$QUEUE" -E -v cups-pdf:/ -P "$PPD" -o printer-error-policy=abort-job ||
    { echo "start-cups: could not create the queue $QUEUE" >&2; exit 0; }
fi
# The poppler/cairo route to PostScript keeps most text searchable; the
# ghostscript one turns it into pictures.
lpadmin -p "$QUEUE" -o pdftops-renderer-default=pdftocairo 2>/dev/null || true
cupsenable "$QUEUE" 2>/dev/null || true
cupsaccept "$QUEUE" 2>/dev/null || true
# A machine without a default printer prints on this one.
if ! lpstat -d 2>/dev/null | grep -q "destination:"; then
  lpadmin -d "$QUEUE" 2>/dev/null || true
fi
echo "start-cups: queue $QUEUE writes to $OUT"
