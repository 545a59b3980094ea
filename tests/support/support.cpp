// support.cpp: anchors the test-support library; the fakes and harness add their own files.
