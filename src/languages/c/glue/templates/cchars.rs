
/// A `const char *` read one byte at a time up to its NUL, without measuring it first: for ports
/// where `strlen` would cost more than the work (`av_strcasecmp` on short words). A port opts in
/// by typing the parameter `Option<crate::CChars<'_>>`; `zelvane refresh` then passes it.
#[derive(Clone, Debug)]
pub struct CChars<'a> {
    ptr: std::ptr::NonNull<std::ffi::c_char>,
    life: std::marker::PhantomData<&'a std::ffi::CStr>,
}

impl<'a> CChars<'a> {
    /// The bytes of `s`, for calling a port from Rust.
    pub fn new(s: &'a std::ffi::CStr) -> Self {
        Self {
            ptr: std::ptr::NonNull::from(s).cast(),
            life: std::marker::PhantomData,
        }
    }

    /// The next byte without moving past it; `0` at the end.
    pub fn peek(&self) -> u8 {
        // SAFETY: `ptr` is inside a NUL-terminated string valid for `'a`, at or before its NUL.
        unsafe { self.ptr.cast::<u8>().read() }
    }

    /// The rest of the string as a slice, without its NUL (this measures it).
    pub fn to_bytes(&self) -> &'a [u8] {
        // SAFETY: `ptr` is inside a NUL-terminated string valid for `'a`, at or before its NUL,
        // so the bytes from it to that NUL are a C string that lives as long.
        unsafe { std::ffi::CStr::from_ptr(self.ptr.as_ptr()) }.to_bytes()
    }
}

impl Iterator for CChars<'_> {
    type Item = u8;

    fn next(&mut self) -> Option<u8> {
        let byte = self.peek();
        if byte == 0 {
            return None;
        }
        // SAFETY: `ptr` is inside a NUL-terminated string valid for `'a` and not on its NUL, so
        // the next byte is still inside it, at or before the NUL.
        self.ptr = unsafe { self.ptr.add(1) };
        Some(byte)
    }
}

impl std::iter::FusedIterator for CChars<'_> {}
