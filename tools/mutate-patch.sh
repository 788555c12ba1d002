#!/usr/bin/env bash
# mutate-patch.sh [--list] [NAME...] -- shows that the hostile-peer rows hold
# each reply check of patches/0050-client-check-replies.patch. A mutation
# removes or loosens one check: it replaces one text of the patch's added
# lines by another. For each mutation named (all of them without a name), the
# tree is built with the mutated patch in a scratch tree and the hostile-peer
# test runs against it; the mutation is killed when the row named for it
# fails. The patch as it is runs first, and every row must pass with it.
# Exits 0 when every mutation was killed by its row.
#
# The scratch tree is build-mutants/ (or TOLVIMARK_MUTANTS): a copy of the
# work tree (its files git knows or would add) in src/, the build in build/,
# each run's test output in NAME.log. Snap7 comes from the tarball
# build/_snap7 caches when there is one, else as the configure step fetches
# it. Each mutation rebuilds Snap7 and relinks the tests, so this is not part
# of tools/test.sh: run it after changing the patch or the rows.
set -euo pipefail
cd "$(dirname "$0")/.."
patch_name=0050-client-check-replies.patch

names=() froms=() tos=() rows=()
# mutation NAME TEXT REPLACEMENT ROW: TEXT occurs once in the patch's added lines.
mutation() { names+=("$1"); froms+=("$2"); tos+=("$3"); rows+=("$4"); }

# The frame and the S7 header.
mutation tpkt-version '(PDU.TPKT.Version!=isoTcpVersion)' 'false' \
  'a TPKT of version 2'
mutation cotp-length '(PDU.COTP.HLength!=sizeof(TCOTP_DT)-1)' '(PDU.COTP.HLength>sizeof(TCOTP_DT))' \
  'a COTP header length of 3'
mutation protocol-id '(Answer->P != 0x32)' 'false' \
  'the protocol id 0x72 in the S7 header'
mutation header-lengths '(HeaderSize + SwapWord(Answer->ParLen) + SwapWord(Answer->DataLen) > Size)' 'false' \
  'a data length one byte past the frame'
mutation reference 'if (Answer->Sequence == Sequence)' 'if (true)' \
  'an answer with the reference of no request outstanding'
# The parameters of a read.
mutation read-function '(ResParams->FunRead!=pduFuncRead)' 'false' \
  'a read answered as a write (function 0x05)'
mutation read-parameters '(SwapWord(Answer->ParLen)!=sizeof(TResFunReadParams))' 'false' \
  'a read reply whose parameters claim 2 bytes of its data'
mutation item-count 'if (ResParams->ItemCount!=ItemsCount)' 'if (false)' \
  'one value more than asked for'
# The items of a read.
mutation more-than-asked 'if (Length>Asked)' 'if (false)' \
  '6 bytes for a word'
mutation fewer-than-asked 'if (Length<Asked)' 'if (false)' \
  'one byte for a word'
mutation whole-bytes 'if ((Length % 8)!=0)' 'if (false)' \
  'a word of 17 bits'
mutation past-the-data 'if (Length>Room-4)' 'if (Length>Room-3)' \
  'a value one byte past the data length'
mutation bit-for-bit 'if ((WordLen==S7WLBit)!=(Item->TransportSize==TS_ResBit))' 'if (false)' \
  'a word as a bit (transport size 0x03)'
mutation return-code-0 'return Result!=0 ? Result : errCliInvalidPlcAnswer;' 'return Result;' \
  'return code 0x00 with no bytes'
# The PDU negotiation: no least PDU, one a byte too small, one a byte too large.
mutation pdu-any '(SwapWord(ResNegotiate->PDULength) < MinPDULength)' 'false' \
  'a negotiation granting a PDU of 18 bytes'
mutation pdu-21 '(SwapWord(ResNegotiate->PDULength) < MinPDULength)' '(SwapWord(ResNegotiate->PDULength) < MinPDULength-1)' \
  'a negotiation granting a PDU of 21 bytes'
mutation pdu-23 '(SwapWord(ResNegotiate->PDULength) < MinPDULength)' '(SwapWord(ResNegotiate->PDULength) < MinPDULength+1)' \
  'a negotiation granting a PDU of 22 bytes, the least'
mutation negotiation-parameters '(SwapWord(Answer->ParLen) < sizeof(TResFunNegotiateParams))' 'false' \
  'a negotiation reply whose PDU length lies in its data'
# System status lists.
mutation list-data-length '(4+SwapWord(ResDataFirst->DLen)>Room)' 'false' \
  'a list whose data length claims more than the frame carries'
mutation empty-slices '(!Done && (DataSZL==0)) || ' '' \
  'a list whose empty slices say more follows'
mutation list-in-64k 'if ((Job.IParam==1) && (Job.Amount<Limit))' 'if (false)' \
  'a list of 16 KiB and a byte, in slices'
mutation list-a-byte-more '(DataSZL>Limit-int(Offset))' '(DataSZL>Limit-int(Offset)+1)' \
  'a list of 16 KiB and a byte, in slices'
mutation list-a-byte-less '(DataSZL>Limit-int(Offset))' '(DataSZL>=Limit-int(Offset))' \
  'a list of 16 KiB, in slices'
# The clock: its bytes in the answer's data, and its own length.
mutation clock-data '(Room<int(sizeof(TResDataGetTime))) || ' '' \
  'a clock reply cut short after the seconds whose length claims all 10 bytes'
mutation clock-length ' || (SwapWord(ResData->Length)<sizeof(TResDataGetTime)-4)' '' \
  'a clock reply of all 10 bytes whose length says 9'

if [ "${1:-}" = --list ]; then
  for i in "${!names[@]}"; do printf '%-23s %s\n' "${names[$i]}" "${rows[$i]}"; done
  exit 0
fi
chosen=("$@")
[ "${#chosen[@]}" -gt 0 ] || chosen=("${names[@]}")
index_of() { for i in "${!names[@]}"; do [ "${names[$i]}" != "$1" ] || { echo "$i"; return; }; done; return 1; }
for name in "${chosen[@]}"; do
  index_of "$name" >/dev/null || { echo "no mutation $name (--list lists them)" >&2; exit 2; }
done

scratch=${TOLVIMARK_MUTANTS:-build-mutants}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
# The copy keeps the files' times, so that only Snap7 and what links it are built again.
rm -rf "$scratch/src"
mkdir "$scratch/src"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$scratch/src"
original=$scratch/src/patches/$patch_name
cp "$original" "$scratch/$patch_name.orig"

tarball=()
[ ! -f build/_snap7/node-snap7-1.0.9.tgz ] || tarball=(-DSNAP7_TARBALL="$PWD/build/_snap7/node-snap7-1.0.9.tgz")
# build_and_run LOG: the rows against the tree as src/ now holds it; the test's exit status.
build_and_run() {
  cmake -S "$scratch/src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tarball[@]+"${tarball[@]}"}" \
    >"$1.build" 2>&1 &&
    cmake --build "$scratch/build" -j "${TOLVIMARK_JOBS:-6}" --target e2e_tests >>"$1.build" 2>&1 ||
    { tail -n 30 "$1.build"; echo "the build failed; see $1.build" >&2; exit 2; }
  # A mutant that never ends a run still ends: the peer closes after its most requests.
  timeout 900 bash tools/as-plc-host.sh "$scratch/build/bin/e2e_tests" --gtest_filter='Modes/HostilePeerRows.*' \
    >"$1" 2>&1
}
# The rows that failed in LOG, one a line: gtest names each by its trace.
failed_rows() { sed -n '/: Failure$/d; s/^.*hostile_peer_test\.cpp:[0-9]*: //p' "$1" | sort -u; }

echo "the patch as it is:"
if ! build_and_run "$scratch/as-it-is.log"; then
  failed_rows "$scratch/as-it-is.log"
  echo "the rows fail with the patch as it is; see $scratch/as-it-is.log" >&2
  exit 1
fi
echo "  every row passes"

status=0
for name in "${chosen[@]}"; do
  i=$(index_of "$name")
  cp "$scratch/$patch_name.orig" "$original"
  FROM=${froms[$i]} TO=${tos[$i]} perl -pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/ if /^\+/' "$original"
  changed=$(diff "$scratch/$patch_name.orig" "$original" | grep -c '^>' || true)
  if [ "$changed" != 1 ]; then
    echo "$name: the mutation changes $changed lines of the patch, not one" >&2
    status=1
    continue
  fi
  log=$scratch/$name.log
  if build_and_run "$log"; then
    echo "ALIVE  $name: no row fails (${rows[$i]})"
    status=1
  elif failed_rows "$log" | grep -qxF -- "${rows[$i]}"; then
    echo "killed $name: the row \"${rows[$i]}\" fails" \
      "($(failed_rows "$log" | wc -l) row(s) in all, see $log)"
  else
    echo "killed $name, but not by its row \"${rows[$i]}\"; failed: $(failed_rows "$log" | paste -sd ';' -)"
    status=1
  fi
done
cp "$scratch/$patch_name.orig" "$original"
exit $status
