// `String.range(of:)` for error messages is Foundation's, so the file imports it rather than
// leaving the caller to.
import Foundation

fileprivate indirect enum ZVJSON {
    case null
    case bool(Bool)
    case int(Int)
    case uint(UInt64)
    case double(Double)
    case string(String)
    case array([ZVJSON])
    case object([(String, ZVJSON)])
}

fileprivate struct ZVJSONError: Error, CustomStringConvertible {
    let description: String
}

fileprivate struct ZVParser {
    let bytes: [UInt8]
    var i = 0

    init(_ text: String) { bytes = Array(text.utf8) }

    mutating func parse() throws -> ZVJSON {
        skip()
        let v = try value()
        skip()
        if i < bytes.count { throw ZVJSONError(description: "trailing text in JSON") }
        return v
    }

    mutating func skip() {
        while i < bytes.count, [0x20, 0x0A, 0x0D, 0x09].contains(bytes[i]) { i += 1 }
    }

    mutating func literal(_ word: String, _ v: ZVJSON) throws -> ZVJSON {
        let w = Array(word.utf8)
        guard i + w.count <= bytes.count, Array(bytes[i..<(i + w.count)]) == w else {
            throw ZVJSONError(description: "bad JSON literal")
        }
        i += w.count
        return v
    }

    mutating func value() throws -> ZVJSON {
        guard i < bytes.count else { throw ZVJSONError(description: "unexpected end of JSON") }
        switch bytes[i] {
        case UInt8(ascii: "n"): return try literal("null", .null)
        case UInt8(ascii: "t"): return try literal("true", .bool(true))
        case UInt8(ascii: "f"): return try literal("false", .bool(false))
        case UInt8(ascii: "\""): return .string(try string())
        case UInt8(ascii: "["):
            i += 1
            var items: [ZVJSON] = []
            skip()
            if i < bytes.count, bytes[i] == UInt8(ascii: "]") { i += 1; return .array(items) }
            while true {
                skip()
                items.append(try value())
                skip()
                guard i < bytes.count else { throw ZVJSONError(description: "unexpected end of JSON") }
                if bytes[i] == UInt8(ascii: ",") { i += 1; continue }
                if bytes[i] == UInt8(ascii: "]") { i += 1; return .array(items) }
                throw ZVJSONError(description: "expected , or ]")
            }
        case UInt8(ascii: "{"):
            i += 1
            var pairs: [(String, ZVJSON)] = []
            skip()
            if i < bytes.count, bytes[i] == UInt8(ascii: "}") { i += 1; return .object(pairs) }
            while true {
                skip()
                let key = try string()
                skip()
                guard i < bytes.count, bytes[i] == UInt8(ascii: ":") else {
                    throw ZVJSONError(description: "expected :")
                }
                i += 1
                skip()
                pairs.append((key, try value()))
                skip()
                guard i < bytes.count else { throw ZVJSONError(description: "unexpected end of JSON") }
                if bytes[i] == UInt8(ascii: ",") { i += 1; continue }
                if bytes[i] == UInt8(ascii: "}") { i += 1; return .object(pairs) }
                throw ZVJSONError(description: "expected , or }")
            }
        default: return try number()
        }
    }

    mutating func hex4() throws -> UInt32 {
        guard i + 4 <= bytes.count, let n = UInt32(String(decoding: bytes[i..<(i + 4)], as: UTF8.self), radix: 16) else {
            throw ZVJSONError(description: "bad \\u escape")
        }
        i += 4
        return n
    }

    mutating func string() throws -> String {
        guard i < bytes.count, bytes[i] == UInt8(ascii: "\"") else {
            throw ZVJSONError(description: "expected a string")
        }
        i += 1
        var out: [UInt8] = []
        while i < bytes.count {
            let b = bytes[i]
            i += 1
            if b == UInt8(ascii: "\"") { return String(decoding: out, as: UTF8.self) }
            if b != UInt8(ascii: "\\") { out.append(b); continue }
            guard i < bytes.count else { break }
            let e = bytes[i]
            i += 1
            switch e {
            case UInt8(ascii: "n"): out.append(0x0A)
            case UInt8(ascii: "t"): out.append(0x09)
            case UInt8(ascii: "r"): out.append(0x0D)
            case UInt8(ascii: "b"): out.append(0x08)
            case UInt8(ascii: "f"): out.append(0x0C)
            case UInt8(ascii: "u"):
                var code = try hex4()
                if code >= 0xD800, code <= 0xDBFF {
                    let back = i
                    if i + 2 <= bytes.count, bytes[i] == UInt8(ascii: "\\"), bytes[i + 1] == UInt8(ascii: "u") {
                        i += 2
                        if let low = try? hex4(), low >= 0xDC00, low <= 0xDFFF {
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)
                        } else {
                            i = back
                        }
                    }
                }
                let scalar = Unicode.Scalar(code) ?? "\u{FFFD}"
                out.append(contentsOf: Array(String(Character(scalar)).utf8))
            default: out.append(e)
            }
        }
        throw ZVJSONError(description: "unterminated string")
    }

    mutating func number() throws -> ZVJSON {
        let start = i
        while i < bytes.count, Array("+-0123456789.eE".utf8).contains(bytes[i]) { i += 1 }
        let text = String(decoding: bytes[start..<i], as: UTF8.self)
        if !text.contains(where: { $0 == "." || $0 == "e" || $0 == "E" }) {
            if let n = Int(text) { return .int(n) }
            if let u = UInt64(text) { return .uint(u) }
        }
        if let d = Double(text) { return .double(d) }
        throw ZVJSONError(description: "bad JSON number `\(text)`")
    }
}

fileprivate func zvQuote(_ s: String, _ out: inout String) {
    out.append("\"")
    for scalar in s.unicodeScalars {
        switch scalar {
        case "\"": out.append("\\\"")
        case "\\": out.append("\\\\")
        case "\n": out.append("\\n")
        case "\r": out.append("\\r")
        case "\t": out.append("\\t")
        default:
            if scalar.value < 0x20 {
                let hex = String(scalar.value, radix: 16)
                out.append("\\u" + String(repeating: "0", count: 4 - hex.count) + hex)
            } else {
                out.unicodeScalars.append(scalar)
            }
        }
    }
    out.append("\"")
}

fileprivate func zvQuote(_ s: String) -> String {
    var out = ""
    zvQuote(s, &out)
    return out
}

fileprivate func zvWrite(_ v: ZVJSON, _ out: inout String) {
    switch v {
    case .null: out.append("null")
    case .bool(let b): out.append(b ? "true" : "false")
    case .int(let n): out.append(String(n))
    case .uint(let u): out.append(String(u))
    case .double(let d):
        if d.isNaN { out.append("{\"$num\":\"NaN\"}") }
        else if d.isInfinite { out.append(d > 0 ? "{\"$num\":\"Infinity\"}" : "{\"$num\":\"-Infinity\"}") }
        else if d == 0 && d.sign == .minus { out.append("{\"$num\":\"-0\"}") }
        else { out.append(d.description) }
    case .string(let s): zvQuote(s, &out)
    case .array(let items):
        out.append("[")
        for (n, item) in items.enumerated() {
            if n > 0 { out.append(",") }
            zvWrite(item, &out)
        }
        out.append("]")
    case .object(let pairs):
        out.append("{")
        for (n, pair) in pairs.enumerated() {
            if n > 0 { out.append(",") }
            zvQuote(pair.0, &out)
            out.append(":")
            zvWrite(pair.1, &out)
        }
        out.append("}")
    }
}

fileprivate func zvText(_ v: ZVJSON) -> String {
    var out = ""
    zvWrite(v, &out)
    return out
}

fileprivate protocol ZVCodable {
    init(zvJSON: ZVJSON) throws
    var zvJSON: ZVJSON { get }
}

extension Int: ZVCodable {
    fileprivate init(zvJSON: ZVJSON) throws {
        guard case .int(let n) = zvJSON else { throw ZVJSONError(description: "expected an integer") }
        self = n
    }
    fileprivate var zvJSON: ZVJSON { .int(self) }
}

{{zelvane:ints}}extension Double: ZVCodable {
    fileprivate init(zvJSON: ZVJSON) throws {
        switch zvJSON {
        case .double(let d): self = d
        case .int(let n): self = Double(n)
        case .uint(let u): self = Double(u)
        case .object(let pairs) where pairs.count == 1 && pairs[0].0 == "$num":
            switch pairs[0].1 {
            case .string("NaN"): self = .nan
            case .string("Infinity"): self = .infinity
            case .string("-Infinity"): self = -.infinity
            case .string("-0"): self = -0.0
            default: throw ZVJSONError(description: "expected a number")
            }
        default: throw ZVJSONError(description: "expected a number")
        }
    }
    fileprivate var zvJSON: ZVJSON { .double(self) }
}

extension Float: ZVCodable {
    fileprivate init(zvJSON: ZVJSON) throws { self = Float(try Double(zvJSON: zvJSON)) }
    fileprivate var zvJSON: ZVJSON { .double(Double(self)) }
}

extension Bool: ZVCodable {
    fileprivate init(zvJSON: ZVJSON) throws {
        guard case .bool(let b) = zvJSON else { throw ZVJSONError(description: "expected a boolean") }
        self = b
    }
    fileprivate var zvJSON: ZVJSON { .bool(self) }
}

extension String: ZVCodable {
    fileprivate init(zvJSON: ZVJSON) throws {
        guard case .string(let s) = zvJSON else { throw ZVJSONError(description: "expected a string") }
        self = s
    }
    fileprivate var zvJSON: ZVJSON { .string(self) }
}

extension Optional: ZVCodable where Wrapped: ZVCodable {
    fileprivate init(zvJSON: ZVJSON) throws {
        if case .null = zvJSON { self = nil } else { self = try Wrapped(zvJSON: zvJSON) }
    }
    fileprivate var zvJSON: ZVJSON { self.map { $0.zvJSON } ?? .null }
}

extension Array: ZVCodable where Element: ZVCodable {
    fileprivate init(zvJSON: ZVJSON) throws {
        guard case .array(let items) = zvJSON else { throw ZVJSONError(description: "expected an array") }
        self = try items.map { try Element(zvJSON: $0) }
    }
    fileprivate var zvJSON: ZVJSON { .array(map { $0.zvJSON }) }
}

extension Dictionary: ZVCodable where Key == String, Value: ZVCodable {
    fileprivate init(zvJSON: ZVJSON) throws {
        guard case .object(let pairs) = zvJSON else { throw ZVJSONError(description: "expected an object") }
        var out: [String: Value] = [:]
        for (k, v) in pairs { out[k] = try Value(zvJSON: v) }
        self = out
    }
    fileprivate var zvJSON: ZVJSON { .object(keys.sorted().map { ($0, self[$0]!.zvJSON) }) }
}

fileprivate func zvDecode<T: ZVCodable>(_ v: ZVJSON) throws -> T { try T(zvJSON: v) }
