-- why: what the cook reads beside the weights, and the serving photo, live apart from the dated
-- compositions: every tech card has one TTK number for good, taken with its first composition
-- and never changed whatever happens to its compositions, so the row is never deleted.
create table recipes.photos (
  id uuid primary key,
  body bytea not null,
  type text not null check (type in ('image/jpeg', 'image/png')),
  put_at timestamptz not null default now()
);

create table recipes.methods (
  line_id uuid primary key,
  number integer not null unique check (number > 0),
  steps text not null default '',
  serving text not null default '',
  keeping text not null default '',
  look text not null default '',
  photo_id uuid references recipes.photos (id)
);

-- why: cards that exist already are numbered in the order they began.
insert into recipes.methods (line_id, number)
select f.line_id, row_number() over (order by f.began, f.saved nulls last, f.line_id)
  from (select c.line_id, min(c.starts_at) as began, min(c.saved_at) as saved
          from recipes.cards c
         group by c.line_id) f;
