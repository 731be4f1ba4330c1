import sys
sys.path.insert(0, sys.argv[1])
import selftest_unit as m
conv = {'s': str, 'i': int, 'f': float}[sys.argv[3]]
try:
    sys.stdout.write('ok\n' + str(getattr(m, sys.argv[2])(conv(sys.argv[4]))))
except Exception as e:
    sys.stdout.write('err\n' + type(e).__name__ + ': ' + str(e))
