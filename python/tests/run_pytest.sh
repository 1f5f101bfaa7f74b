#!/bin/sh
# run_pytest.sh PYTHON TESTDIR -- the module's pytest suite, or status 77
# (skipped) with the reason when this interpreter lacks numpy or pytest.
python=$1
dir=$2
for m in numpy pytest; do
  if ! "$python" -c "import $m" 2>/dev/null; then
    echo "python_lapqap skipped: $python has no $m (install python3-$m, or run tools/ensure-deps python)"
    exit 77
  fi
done
# --capture=sys: what the module's code writes to the file descriptors
# themselves (a sanitizer's report before it ends the interpreter) is shown.
exec "$python" -m pytest -q -p no:cacheprovider --capture=sys "$dir"
