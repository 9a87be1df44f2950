# Servers the tests talk to, started before ctest and stopped after it,
# also when tests fail. Each server exports its address to the tests.

halvard_start_test_servers() {
  export HALVARD_TEST_ROOT
  HALVARD_TEST_ROOT=$(mktemp -d /tmp/halvard-test.XXXXXX)
  chmod 755 "$HALVARD_TEST_ROOT"
}

halvard_stop_test_servers() {
  [ -n "${HALVARD_TEST_ROOT:-}" ] && rm -rf "$HALVARD_TEST_ROOT"
  return 0
}
