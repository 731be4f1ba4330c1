import Foundation

public func add(_ a: Int, _ b: Int) -> Int { a + b }

func greet(name: String = "you") {
    print("hello \(name)")
    print(name)
    self.save()
}

internal func tidy() {}
open func openly() -> [String: [Int]] { [:] }
private func hidden() {}
fileprivate func alsoHidden() {}

public func load(
    from url: URL
) async throws -> Data {
    try await fetch(url)
}

func map<T>(_ x: T) -> T { x }

func sum(_ xs: Int...) -> Int { 0 }

@objc public func legacy() {}

func parse(_ s: String) -> Int? { Int(s) }
func parse(_ s: String, radix: Int) -> Int? { Int(s, radix: radix) }
private func parse() {}

func stamp() -> Double { Date().timeIntervalSince1970 }

func apply(_ f: (Int) -> Int, to v: inout Int) rethrows {}

func env(key: String) -> String? { ProcessInfo.processInfo.environment[key] }

struct S {
    func method() {}
}

func matrix(_ grid: [[Double]], scale: Float?) -> ContiguousArray<Bool> { [] }

func collect() {
    a
      .b.c(1)
    make<Int>()
    { 1 }()
}
