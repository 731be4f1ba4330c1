# zelvane record --from-tests: wraps the unit's functions when their module loads.
import atexit
import functools
import importlib.abc
import importlib.machinery
import inspect
import json
import math
import os
import sys
import threading

BIG = 2 ** 53

{{zelvane:codec}}


{{zelvane:capture}}