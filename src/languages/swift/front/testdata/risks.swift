import Foundation
import struct Foundation.Date

actor Counter {}
class A: B {}
class Plain {}
struct S: Codable {}

@MainActor
public func fetch() async -> Double {
    let x = a!
    let y = a + b * c / d % e
    let z = a &+ b
    let w = x << 2
    let n = Int(s) + UInt8(x)
    fatalError("no")
    let m: [String: Int] = [:]
    let t: Set<Int> = []
    let u: Set = []
    print("value \(x)")
    let c = s.count + s.first + s.unicodeScalars
    let r = [1, 2].randomElement()
    let q = Int.random(in: 1...6)
    let d = Date()
    Task { await work() }
    do { try risky() } catch { throw E.bad }
    for i in 0..<3 { while true { repeat {} while false } }
    let k: Character = "a"
    let re = Regex("a+")
    let mirror = Mirror(reflecting: x)
    return String(y)
}
